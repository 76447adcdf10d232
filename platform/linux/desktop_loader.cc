#include "platform/linux/desktop_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/desktop/failing_desktop.h"
#include "util/version.h"

namespace mureval {

namespace {

std::string lastDlError() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// The service of the module at `path`, or null with `problem` saying why.
// Handles are never closed: a module that loaded stays for the process's
// life, as GLib's types and threads cannot be unloaded.
std::unique_ptr<DesktopPictureService> loadFrom(const std::string& path, std::string& problem) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    problem = lastDlError();  // names the path itself
    return nullptr;
  }
  dlerror();  // clear, so that a null symbol below is told apart from an error
  void* symbol = dlsym(handle, kDesktopModuleFactory);
  if (symbol == nullptr) {
    problem = path + ": exports no " + kDesktopModuleFactory;
    return nullptr;
  }
  const auto factory = reinterpret_cast<DesktopModuleFactory>(symbol);
  DesktopPictureService* service = factory(kMurevalVersion);
  if (service == nullptr) {
    problem = path + ": made no desktop service for mureval " + kMurevalVersion +
              " (a module of another version?)";
    return nullptr;
  }
  return std::unique_ptr<DesktopPictureService>(service);
}

}  // namespace

std::optional<std::string> runningExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::vector<std::string> desktopModulePaths(const std::string& executablePath) {
  const std::filesystem::path program(executablePath);
  if (!program.is_absolute() || !program.has_parent_path()) return {};
  const std::filesystem::path folder = program.parent_path();
  // /proc/self/exe has every link resolved, so ".." can be taken off by text.
  return {(folder / ".." / "lib" / "mureval" / kDesktopModuleFileName).lexically_normal().string(),
          (folder / kDesktopModuleFileName).string()};
}

std::unique_ptr<DesktopPictureService> loadDesktopService(
    const std::vector<std::string>& modulePaths) {
  std::string problems;
  for (const std::string& path : modulePaths) {
    std::string problem;
    if (auto service = loadFrom(path, problem)) return service;
    if (!problems.empty()) problems += "; ";
    problems += problem;
  }
  if (modulePaths.empty()) problems = "no place to look for it";
  return makeFailingDesktop(std::string("cannot load the desktop module ") +
                            kDesktopModuleFileName + ": " + problems);
}

}  // namespace mureval
