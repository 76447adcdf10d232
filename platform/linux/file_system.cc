#include "platform/linux/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace mureval {

namespace {

PlatformError errnoError(const std::string& what, const std::string& path, int error) {
  return PlatformError{what + " " + path + ": " + std::strerror(error)};
}

// The folder part of `path` ("." when it has none) and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Every prefix of `path` that ends a component, shortest first.
std::vector<std::string> folderPrefixes(const std::string& path) {
  std::vector<std::string> prefixes;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    const bool endsComponent = i == path.size() || path[i] == '/';
    if (endsComponent && path[i - 1] != '/') prefixes.push_back(path.substr(0, i));
  }
  return prefixes;
}

struct Owner {
  uid_t uid;
  gid_t gid;
};

std::optional<Owner> lookUpAccount(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return Owner{found->pw_uid, found->pw_gid};
}

// Makes one folder and gives it exactly `mode` and the owner; nullopt on success.
std::optional<PlatformError> makeFolder(const std::string& path, mode_t mode,
                                        const std::optional<Owner>& owner) {
  if (mkdir(path.c_str(), mode) != 0) {
    const int error = errno;
    struct stat st{};
    // Another process may have made it in the meantime.
    if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return std::nullopt;
    }
    return errnoError("cannot create folder", path, error);
  }
  if (owner && chown(path.c_str(), owner->uid, owner->gid) != 0) {
    return errnoError("cannot set the owner of", path, errno);
  }
  // mkdir's mode was reduced by the umask; these bits are meant exactly.
  if (chmod(path.c_str(), mode) != 0) return errnoError("cannot set the mode of", path, errno);
  return std::nullopt;
}

}  // namespace

bool PosixFileSystem::fileExists(const std::string& path) const {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

PlatformServices::ItemState PosixFileSystem::itemAt(const std::string& path) const {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return {};
  return {true, S_ISDIR(st.st_mode)};
}

std::optional<std::vector<std::string>> PosixFileSystem::contentsOfDirectory(
    const std::string& dir) const {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::nullopt;
  return names;
}

bool PosixFileSystem::removeItem(const std::string& path) const {
  if (path.empty()) return false;
  std::error_code error;
  const auto removed = std::filesystem::remove_all(path, error);
  return !error && removed > 0;
}

std::optional<PlatformError> PosixFileSystem::createDirectory(
    const std::string& path, const FolderAttributes& attributes) const {
  if (path.empty()) return PlatformError{"cannot create a folder with an empty path"};
  std::optional<Owner> owner;
  if (!attributes.ownerAccountName.empty()) {
    owner = lookUpAccount(attributes.ownerAccountName);
    if (!owner) return PlatformError{"no account named " + attributes.ownerAccountName};
  }
  const auto mode = static_cast<mode_t>(attributes.posixPermissions & 07777);
  for (const std::string& prefix : folderPrefixes(path)) {
    struct stat st{};
    if (stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return PlatformError{prefix + " is not a folder"};
      continue;
    }
    if (errno != ENOENT) return errnoError("cannot look at", prefix, errno);
    if (auto error = makeFolder(prefix, mode, owner)) return error;
  }
  return std::nullopt;
}

bool PosixFileSystem::writeAtomically(const std::string& path, std::string_view bytes) const {
  return replaceFileAtomically(path, bytes, 0666 & ~currentUmask());
}

bool PosixFileSystem::append(const std::string& path, std::string_view bytes) const {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes);
  return close(fd) == 0 && written;
}

bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  const auto [folder, name] = splitPath(path);
  if (name.empty() || name == "." || name == "..") return false;
  // A hidden name beside the target; shortened so that it stays within NAME_MAX.
  std::string pattern = folder + "/." + name.substr(0, 200) + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes) && fsync(fd) == 0 && fchmod(fd, mode) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(pattern.c_str(), path.c_str()) == 0;
  if (!ok) unlink(pattern.c_str());
  return ok;
}

mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
  }
  // Without /proc the only way is to set it and put it back.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace mureval
