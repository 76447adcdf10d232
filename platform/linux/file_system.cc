#include "platform/linux/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

namespace mureval {

namespace {

Status errnoError(const std::string& what, const std::string& path, int error) {
  return Status::Error(what + " " + path + ": " + std::strerror(error));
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

// Only the owning user: the group stays the one the folder was made with, so
// a set-group-ID parent's group is inherited as it would be by any mkdir.
struct Owner {
  uid_t uid;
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
  return Owner{found->pw_uid};
}

// Makes one folder and gives it exactly `mode` and the owner.
Status makeFolder(const std::string& path, mode_t mode, const std::optional<Owner>& owner) {
  if (mkdir(path.c_str(), mode) != 0) {
    const int error = errno;
    struct stat st{};
    // Another process may have made it in the meantime.
    if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return Status::Ok();
    }
    return errnoError("cannot create folder", path, error);
  }
  if (owner && chown(path.c_str(), owner->uid, static_cast<gid_t>(-1)) != 0) {
    return errnoError("cannot set the owner of", path, errno);
  }
  // mkdir's mode was reduced by the umask; these bits are meant exactly. A
  // set-group-ID bit the folder inherited stays, so that folders made below
  // it inherit the group too.
  struct stat made{};
  if (stat(path.c_str(), &made) != 0) return errnoError("cannot read the mode of", path, errno);
  if (chmod(path.c_str(), mode | (made.st_mode & S_ISGID)) != 0) {
    return errnoError("cannot set the mode of", path, errno);
  }
  return Status::Ok();
}

// Closes `fd`; a failing close turns an ok `status` into an error.
Status closeAfter(int fd, Status status, const std::string& path) {
  if (close(fd) != 0 && status.ok()) return errnoError("cannot close", path, errno);
  return status;
}

// A hidden name beside the target, ".name.XXXXXX", shortened so that it
// stays within NAME_MAX; the X are left for the caller to fill.
std::string temporaryPattern(const std::string& folder, const std::string& name) {
  return folder + "/." + name.substr(0, 200) + ".XXXXXX";
}

// Gives the unnamed file `fd` a hidden random name beside the target and
// renames it over `path`. Only the two calls between the link and the
// rename can leave the name behind.
Status renameIntoPlace(const std::string& fdPath, const std::string& path,
                       const std::string& folder, const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporaryPattern(folder, name);
    for (auto it = temporary.end() - 6; it != temporary.end(); ++it) {
      *it = kLetters[random() % (sizeof kLetters - 1)];
    }
    if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errnoError("cannot link a file into", folder, errno);
    }
    if (rename(temporary.c_str(), path.c_str()) == 0) return Status::Ok();
    const Status status = errnoError("cannot rename a file onto", path, errno);
    unlink(temporary.c_str());
    return status;
  }
  return Status::Error("no free temporary name in " + folder);
}

// Links the complete unnamed file `fd` at `path`: directly when nothing is
// there yet, else under a temporary name renamed over what is there.
Status linkIntoPlace(int fd, const std::string& path, const std::string& folder,
                     const std::string& name) {
  const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return Status::Ok();
  }
  if (errno != EEXIST) return errnoError("cannot link a file at", path, errno);
  return renameIntoPlace(fdPath, path, folder, name);
}

// True when `entry` of the open folder `dir` names a regular file that no
// writer holds locked, i.e. one whose writer died between its link and its
// rename; a live writer keeps its file locked until after the rename.
bool isAbandoned(int dir, const char* entry) {
  const int fd = openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened{};
  struct stat named{};
  const bool abandoned = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                         flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         fstatat(dir, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
  close(fd);
  return abandoned;
}

// Removes the temporary names of writes to `name` that were killed in the
// moment between linking their file and renaming it over the target.
void removeAbandonedTemporaries(const std::string& folder, const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return;
  const std::string pattern = temporaryPattern("", name).substr(1);  // ".name.XXXXXX"
  const std::string_view stem(pattern.data(), pattern.size() - 6);
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view candidate = entry->d_name;
    if (candidate.size() != pattern.size() || !candidate.starts_with(stem)) continue;
    if (isAbandoned(dirfd(listing.get()), entry->d_name)) {
      unlinkat(dirfd(listing.get()), entry->d_name, 0);
    }
  }
}

// An error of open(O_TMPFILE) that says the kernel or the file system has
// no unnamed files, rather than that the folder cannot take a file.
bool lacksUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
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

Result<std::vector<std::string>> PosixFileSystem::contentsOfDirectory(
    const std::string& dir) const {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) return errnoError("cannot list", dir, errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return errnoError("cannot list", dir, errno);
  return names;
}

Status PosixFileSystem::removeItem(const std::string& path) const {
  // unlink, not a recursive removal: an entry swapped for a folder after
  // the caller looked at it makes this fail (EISDIR) and the tree stays.
  if (unlink(path.c_str()) != 0) return errnoError("cannot remove", path, errno);
  return Status::Ok();
}

Status PosixFileSystem::createDirectory(const std::string& path,
                                        const FolderAttributes& attributes) const {
  if (path.empty()) return Status::Error("cannot create a folder with an empty path");
  std::optional<Owner> owner;
  if (!attributes.ownerAccountName.empty()) {
    owner = lookUpAccount(attributes.ownerAccountName);
    if (!owner) return Status::Error("no account named " + attributes.ownerAccountName);
  }
  const auto mode = static_cast<mode_t>(attributes.posixPermissions & 07777);
  for (const std::string& prefix : folderPrefixes(path)) {
    struct stat st{};
    if (stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Status::Error(prefix + " is not a folder");
      continue;
    }
    if (errno != ENOENT) return errnoError("cannot look at", prefix, errno);
    if (Status made = makeFolder(prefix, mode, owner); !made.ok()) return made;
  }
  return Status::Ok();
}

Status PosixFileSystem::writeAtomically(const std::string& path, std::string_view bytes) const {
  return replaceFileAtomically(path, bytes, 0666 & ~currentUmask());
}

StagedWrite PosixFileSystem::stage(const std::string& path, std::string_view bytes) const {
  return stageFile(path, bytes, 0666 & ~currentUmask());
}

Status PosixFileSystem::append(const std::string& path, std::string_view bytes) const {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errnoError("cannot open", path, errno);
  return closeAfter(fd, writeAll(fd, bytes) ? Status::Ok() : errnoError("cannot write", path, errno),
                    path);
}

namespace {

// True when `error` says the file system has no room (or the user no quota) left.
bool isLackOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// A failed staging: its error, and whether space ran out.
StagedWrite stagingFailed(const std::string& what, const std::string& path, int error) {
  return {errnoError(what, path, error), isLackOfSpace(error)};
}

// Writes `bytes` to the new file `fd`, syncs it and gives it `mode`; 0, or
// the errno of the step that failed.
int fillReportingError(int fd, std::string_view bytes, mode_t mode) {
  if (!writeAll(fd, bytes) || fsync(fd) != 0 || fchmod(fd, mode) != 0) return errno;
  return 0;
}

// A complete file beside its target: unnamed (`fd` open and locked, linked
// in on commit) or, without O_TMPFILE, under a hidden name renamed over it.
class PosixStagedFile final : public StagedFile {
 public:
  PosixStagedFile(int fd, std::string temporary, std::string path, std::string folder,
                  std::string name)
      : fd_(fd),
        temporary_(std::move(temporary)),
        path_(std::move(path)),
        folder_(std::move(folder)),
        name_(std::move(name)) {}
  PosixStagedFile(const PosixStagedFile&) = delete;
  PosixStagedFile& operator=(const PosixStagedFile&) = delete;
  ~PosixStagedFile() override {
    if (!temporary_.empty()) unlink(temporary_.c_str());
    if (fd_ >= 0) close(fd_);  // an unnamed file vanishes with its last descriptor
  }

  Status commit() override {
    if (fd_ < 0) {
      if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        return errnoError("cannot rename a file onto", path_, errno);
      }
      temporary_.clear();
      return Status::Ok();
    }
    Status status = linkIntoPlace(fd_, path_, folder_, name_);
    if (status.ok()) removeAbandonedTemporaries(folder_, name_);
    const int fd = fd_;
    fd_ = -1;
    return closeAfter(fd, std::move(status), path_);
  }

 private:
  int fd_;
  std::string temporary_;  // the hidden name, for the named way
  std::string path_, folder_, name_;
};

// The named-file way of stageFile: a hidden file made with mkostemp.
StagedWrite stageNamedFile(const std::string& path, const std::string& folder,
                           const std::string& name, std::string_view bytes, mode_t mode) {
  std::string temporary = temporaryPattern(folder, name);
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return stagingFailed("cannot create a file in", folder, errno);
  const int error = fillReportingError(fd, bytes, mode);
  const int closed = close(fd) != 0 ? errno : 0;
  if (error != 0 || closed != 0) {
    unlink(temporary.c_str());
    return stagingFailed("cannot write", path, error != 0 ? error : closed);
  }
  return {std::unique_ptr<StagedFile>(
      std::make_unique<PosixStagedFile>(-1, std::move(temporary), path, folder, name))};
}

// Refuses a target that could never be linked in: a name longer than the
// folder's file system allows, or a folder standing at `path`.
Status checkTarget(const std::string& path, const std::string& folder, const std::string& name) {
  if (name.empty() || name == "." || name == "..") {
    return Status::Error("not a file name: " + path);
  }
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && name.size() > static_cast<std::size_t>(longest)) {
    return errnoError("cannot name a file", path, ENAMETOOLONG);
  }
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return errnoError("cannot write", path, EISDIR);
  }
  return Status::Ok();
}

}  // namespace

StagedWrite stageFile(const std::string& path, std::string_view bytes, mode_t mode,
                      TemporaryFile temporary) {
  const auto [folder, name] = splitPath(path);
  if (Status target = checkTarget(path, folder, name); !target.ok()) return {std::move(target)};
  // Linking an unnamed file goes through its /proc/self/fd entry.
  const bool unnamed =
      temporary == TemporaryFile::kUnnamedWherePossible && access("/proc/self/fd", X_OK) == 0;
  const int fd = unnamed ? open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
  if (fd < 0) {
    if (!unnamed || lacksUnnamedFiles(errno)) {
      return stageNamedFile(path, folder, name, bytes, mode);
    }
    return stagingFailed("cannot create a file in", folder, errno);
  }
  // Kept open until linked: an unlinked file vanishes with its last
  // descriptor. Locked until closed, so that other writers can tell its
  // temporary name from one that a killed writer left behind.
  const int error = flock(fd, LOCK_EX) == 0 ? fillReportingError(fd, bytes, mode) : errno;
  if (error != 0) {
    close(fd);
    return stagingFailed("cannot write", path, error);
  }
  return {std::unique_ptr<StagedFile>(
      std::make_unique<PosixStagedFile>(fd, std::string(), path, folder, name))};
}

Status replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                             TemporaryFile temporary) {
  StagedWrite staged = stageFile(path, bytes, mode, temporary);
  if (!staged.file.ok()) return staged.file.status();
  return staged.file.value()->commit();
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
