#include "platform/linux/desktop_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/desktop/failing_desktop.h"
#include "util/status.h"
#include "util/version.h"

namespace mureval {

namespace {

std::string lastDlError() {
  // Reading the error also clears it, so it is fetched once and copied before another dl call can
  // overwrite the text.
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// The service of the module at `path` (never null), or why there is none.
// Handles are never closed: a module that loaded stays for the process's
// life, as GLib's types and threads cannot be unloaded.
Result<std::unique_ptr<DesktopPictureService>> loadFrom(const std::string& path,
                                                        DesktopKind kind,
                                                        const char* const* environment) {
  // RTLD_NOW resolves every function here, so a missing one fails the load with a message instead
  // of ending the process at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Status::Error(lastDlError());  // names the path itself
  dlerror();  // clear, so that a null symbol below is told apart from an error
  void* symbol = dlsym(handle, kDesktopModuleFactory);
  if (symbol == nullptr) return Status::Error(path + ": exports no " + kDesktopModuleFactory);
  const auto factory = reinterpret_cast<DesktopModuleFactory>(symbol);
  // A null answer is how the module refuses this version or kind; otherwise the caller takes
  // ownership of the raw pointer.
  DesktopPictureService* service = factory(kMurevalVersion, static_cast<int>(kind), environment);
  if (service == nullptr) {
    return Status::Error(path + ": made no desktop service for mureval " + kMurevalVersion +
                         " and this desktop (a module of another version?)");
  }
  return std::unique_ptr<DesktopPictureService>(service);
}

}  // namespace

std::optional<std::string> runningExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::vector<std::string> desktopModulePaths(const std::string& executablePath,
                                            DesktopKind kind) {
  const std::filesystem::path program(executablePath);
  // An empty list makes loadDesktopModule report that it has no place to look.
  if (!program.is_absolute() || !program.has_parent_path()) return {};
  const std::filesystem::path folder = program.parent_path();
  std::vector<std::string> paths;
  // For /opt/m/bin/app this gives /opt/m/lib/mureval/ and then /opt/m/bin/ for each file: four
  // paths for plain X11, two otherwise.
  for (const char* file : {kX11DesktopModuleFileName, kDesktopModuleFileName}) {
    if (file == kX11DesktopModuleFileName && kind != DesktopKind::kX11) continue;
    // /proc/self/exe has every link resolved, so ".." can be taken off by text.
    paths.push_back((folder / ".." / "lib" / "mureval" / file).lexically_normal().string());
    paths.push_back((folder / file).string());
  }
  return paths;
}

Result<std::unique_ptr<DesktopPictureService>> loadDesktopModule(
    const std::vector<std::string>& modulePaths, DesktopKind kind,
    const char* const* environment) {
  std::string problems;
  for (const std::string& path : modulePaths) {
    Result<std::unique_ptr<DesktopPictureService>> service = loadFrom(path, kind, environment);
    // The first success wins, and problems from earlier paths are dropped.
    if (service.ok()) return service;
    if (!problems.empty()) problems += "; ";
    problems += service.message();
  }
  if (modulePaths.empty()) problems = "no place to look for it";
  return Status::Error(std::string("cannot load the desktop module ") + kDesktopModuleFileName +
                       ": " + problems);
}

std::unique_ptr<DesktopPictureService> loadDesktopService(
    const std::vector<std::string>& modulePaths, DesktopKind kind,
    const char* const* environment) {
  Result<std::unique_ptr<DesktopPictureService>> service =
      loadDesktopModule(modulePaths, kind, environment);
  if (service.ok()) return std::move(service).value();
  return makeFailingDesktop(service.message());
}

}  // namespace mureval
