/*
 * Implements the platform interface largely by forwarding: file calls go to files_, settings to
 * preferences_, and downloads to one of two HTTP clients that differ in their limits. The
 * remaining calls ask the system directly, through the clock, the standard streams, /proc, the
 * environment and nanosleep. The desktop service is not held here; each request for it works out
 * the desktop kind again and hands the loaded service to the caller.
 */
#include "platform/linux/linux_platform_services.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/linux/desktop/failing_desktop.h"
#include "platform/linux/desktop_loader.h"
#include "platform/linux/posix/environment.h"
#include "platform/linux/user_folders.h"

namespace mureval {

namespace {

// Views the bytes in place without copying, so the result is valid only while `bytes` lives and
// keeps its size.
std::string_view asText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

LinuxPlatformServices::LinuxPlatformServices()
    : LinuxPlatformServices(PlistPreferencesStore::defaultPath(), HttpLimits{}) {}

// The given limits reach http_ alone; documents_ keeps the body limit set by its initializer in
// the class.
LinuxPlatformServices::LinuxPlatformServices(std::string preferencesPath, HttpLimits httpLimits)
    : preferences_(std::move(preferencesPath)), http_(httpLimits) {}

std::optional<PropertyValue> LinuxPlatformServices::copyPreferenceValue(const std::string& key) {
  return preferences_.copyPreferenceValue(key);
}

Status LinuxPlatformServices::setPreferenceValue(const std::string& key,
                                                 const std::optional<PropertyValue>& value) {
  return preferences_.setPreferenceValue(key, value);
}

std::chrono::system_clock::time_point LinuxPlatformServices::now() {
  return std::chrono::system_clock::now();
}

// The length is passed explicitly, so the view needs no terminating NUL and embedded NUL bytes are
// written too.
void LinuxPlatformServices::writeToStandardOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void LinuxPlatformServices::writeToStandardError(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

Status LinuxPlatformServices::appendToFile(const std::string& path, std::string_view bytes) {
  return files_.append(path, bytes);
}

std::vector<std::string> LinuxPlatformServices::processArguments() {
  // Each word ends in a NUL byte; an unreadable file gives an empty list.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t start = 0;
  // "ab\0\0c\0" gives "ab", "" and "c": an empty argument is kept, and after the last NUL start
  // equals the size, so no extra word follows.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // Without a closing NUL the last word runs to the end, and start then passes the size and ends
    // the loop.
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::optional<std::string> LinuxPlatformServices::environmentValue(const std::string& name) {
  return processVariable(name);
}

bool LinuxPlatformServices::standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::vector<std::string> LinuxPlatformServices::searchPathForDirectories(
    SearchPathDirectory kind) {
  switch (kind) {
    case SearchPathDirectory::kStateFolder: return {stateFolder()};
    case SearchPathDirectory::kPictures: return {picturesFolder()};
  }
  // Reached only by a value outside the cases above, which yields no folder.
  return {};
}

std::string LinuxPlatformServices::userName() { return accountName(); }

std::string LinuxPlatformServices::preferencesLocation() { return preferences_.path(); }

bool LinuxPlatformServices::fileExistsAtPath(const std::string& path) {
  return files_.fileExists(path);
}

PlatformServices::ItemState LinuxPlatformServices::itemAtPath(const std::string& path) {
  return files_.itemAt(path);
}

Result<std::vector<std::string>> LinuxPlatformServices::contentsOfDirectoryAtPath(
    const std::string& dir) {
  return files_.contentsOfDirectory(dir);
}

Status LinuxPlatformServices::removeItemAtPath(const std::string& path) {
  return files_.removeItem(path);
}

Status LinuxPlatformServices::createDirectoryAtPath(const std::string& path,
                                                    const FolderAttributes& attributes) {
  return files_.createDirectory(path, attributes);
}

Status LinuxPlatformServices::writeToFileAtomically(const std::string& path, const Bytes& bytes) {
  return files_.writeAtomically(path, asText(bytes));
}

StagedWrite LinuxPlatformServices::stageFileWrite(const std::string& path, const Bytes& bytes) {
  return files_.stage(path, asText(bytes));
}

Fetched LinuxPlatformServices::fetchURL(const std::optional<std::string>& url) {
  return http_.fetch(url);
}

Fetched LinuxPlatformServices::fetchURLReportingProgress(const std::optional<std::string>& url,
                                                         TransferObserver& observer) {
  return http_.fetch(url, &observer);
}

// Goes through documents_, whose bodies are limited to kMaxDocumentBytes whatever limits the
// constructor was given.
Fetched LinuxPlatformServices::fetchDocumentURL(const std::optional<std::string>& url) {
  return documents_.fetch(url);
}

void LinuxPlatformServices::sleepForSeconds(double seconds) {
  if (!(seconds > 0)) return;  // also NaN
  constexpr double kLongest = std::numeric_limits<std::int32_t>::max();
  // The cap also catches infinity and keeps the conversion to time_t in range.
  seconds = std::min(seconds, kLongest);
  const double whole = std::floor(seconds);
  // 2.25 seconds become 2 s and 250000000 ns; the fraction is below one, so the nanoseconds stay
  // under the 1e9 that nanosleep requires.
  timespec remaining{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
  // When a signal interrupts it, nanosleep stores the unslept time in `remaining`, so the next
  // round continues the wait instead of restarting it. Any other error ends the loop.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// The module paths are derived from the running program's own path. If that is unknown, the caller
// gets a service made from the error message instead of a null pointer.
std::unique_ptr<DesktopPictureService> LinuxPlatformServices::desktopPictureService() {
  const std::optional<std::string> program = runningExecutablePath();
  if (!program) {
    return makeFailingDesktop(
        "cannot load the desktop module: the running program is unknown (/proc/self/exe)");
  }
  // The desktop is chosen here, once: it picks the module and the module's backend,
  // which reads the same environment, this process's.
  const DesktopKind kind = chooseDesktop(processVariable).kind;
  // The same `kind` goes into the paths and to the loader, so the two cannot disagree.
  return loadDesktopService(desktopModulePaths(*program, kind), kind, environ);
}

}  // namespace mureval
