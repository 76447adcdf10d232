#include "platform/linux/posix/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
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

// How often a random temporary name is drawn before giving up.
constexpr int kNameAttempts = 100;

// `pattern` with the six X before its last `suffix` characters replaced by
// random letters and digits.
std::string randomName(std::string pattern, std::size_t suffix = 0) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  const auto end = pattern.end() - static_cast<std::ptrdiff_t>(suffix);
  for (auto it = end - 6; it != end; ++it) *it = kLetters[random() % (sizeof kLetters - 1)];
  return pattern;
}

constexpr char kPartSuffix[] = ".part";

// A hidden name beside the target for a file or link that is made by name,
// ".name.XXXXXX.part" with the X random: apart from the names of
// replaceFileAtomically, whose writes remove the unlocked ones.
std::string randomPartName(const std::string& folder, const std::string& name) {
  return randomName(temporaryPattern(folder, name) + kPartSuffix, sizeof kPartSuffix - 1);
}

// Gives the unnamed file `fd` a hidden random name beside the target and
// renames it over `path`. Only the two calls between the link and the
// rename can leave the name behind.
Status renameIntoPlace(const std::string& fdPath, const std::string& path,
                       const std::string& folder, const std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temporary = randomName(temporaryPattern(folder, name));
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

// Syncs the complete file at `temporary`, gives it `mode` and renames it
// over `path`; on failure removes it.
Status settleWrittenFile(const std::string& temporary, const std::string& path, mode_t mode) {
  const int fd = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0 && fchmod(fd, mode) == 0;
  int error = synced ? 0 : errno;
  if (fd >= 0 && close(fd) != 0 && error == 0) error = errno;
  const char* what = "cannot write";
  if (error == 0) {
    if (rename(temporary.c_str(), path.c_str()) == 0) return Status::Ok();
    error = errno;
    what = "cannot rename a file onto";
  }
  unlink(temporary.c_str());
  return errnoError(what, path, error);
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

Status replaceFileWrittenBy(const std::string& path, mode_t mode,
                            const std::function<Status(const std::string&)>& write) {
  const auto [folder, name] = splitPath(path);
  if (Status target = checkTarget(path, folder, name); !target.ok()) return target;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temporary = randomPartName(folder, name);
    struct stat st{};
    if (lstat(temporary.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return errnoError("cannot create a file in", folder, errno);
    if (Status written = write(temporary); !written.ok()) {
      // The write failed already; what it left is removed, if anything.
      (void)unlink(temporary.c_str());
      return written;
    }
    return settleWrittenFile(temporary, path, mode);
  }
  return Status::Error("no free temporary name in " + folder);
}

Status replaceSymlink(const std::string& link, const std::string& target) {
  const auto [folder, name] = splitPath(link);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temporary = randomPartName(folder, name);
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return errnoError("cannot make a link in", folder, errno);
    }
    if (rename(temporary.c_str(), link.c_str()) == 0) return Status::Ok();
    const Status failed = errnoError("cannot replace", link, errno);
    unlink(temporary.c_str());
    return failed;
  }
  return Status::Error("no free temporary name in " + folder);
}

mode_t newFileMode() { return 0666 & ~currentUmask(); }

}  // namespace mureval
