#include "platform/linux/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/linux/posix/atomic_file.h"
#include "platform/linux/posix/folders.h"

namespace mureval {

namespace {

Status errnoError(const std::string& what, const std::string& path, int error) {
  return Status::Error(what + " " + path + ": " + std::strerror(error));
}

// The user ID of the account `name`. Only the owning user is given to new
// folders: the group stays the one they were made with, so a set-group-ID
// parent's group is inherited as it would be by any mkdir.
std::optional<uid_t> lookUpAccount(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return found->pw_uid;
}

// Closes `fd`; a failing close turns an ok `status` into an error.
Status closeAfter(int fd, Status status, const std::string& path) {
  if (close(fd) != 0 && status.ok()) return errnoError("cannot close", path, errno);
  return status;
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
  std::optional<uid_t> owner;
  if (!attributes.ownerAccountName.empty()) {
    owner = lookUpAccount(attributes.ownerAccountName);
    if (!owner) return Status::Error("no account named " + attributes.ownerAccountName);
  }
  const auto mode = static_cast<mode_t>(attributes.posixPermissions & 07777);
  return makeFolders(path, mode, owner);
}

Status PosixFileSystem::writeAtomically(const std::string& path, std::string_view bytes) const {
  return replaceFileAtomically(path, bytes, newFileMode());
}

StagedWrite PosixFileSystem::stage(const std::string& path, std::string_view bytes) const {
  return stageFile(path, bytes, newFileMode());
}

Status PosixFileSystem::append(const std::string& path, std::string_view bytes) const {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errnoError("cannot open", path, errno);
  return closeAfter(fd, writeAll(fd, bytes) ? Status::Ok() : errnoError("cannot write", path, errno),
                    path);
}

}  // namespace mureval
