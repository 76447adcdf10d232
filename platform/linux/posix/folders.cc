#include "platform/linux/posix/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace mureval {

namespace {

Status errnoError(const std::string& what, const std::string& path, int error) {
  return Status::Error(what + " " + path + ": " + std::strerror(error));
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

// Makes one folder and gives it exactly `mode` and the owner.
Status makeFolder(const std::string& path, mode_t mode, std::optional<uid_t> owner) {
  if (mkdir(path.c_str(), mode) != 0) {
    const int error = errno;
    struct stat st{};
    // Another process may have made it in the meantime.
    if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return Status::Ok();
    }
    return errnoError("cannot create folder", path, error);
  }
  if (owner && chown(path.c_str(), *owner, static_cast<gid_t>(-1)) != 0) {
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

}  // namespace

Status makeFolders(const std::string& path, mode_t mode, std::optional<uid_t> owner) {
  if (path.empty()) return Status::Error("cannot create a folder with an empty path");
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

}  // namespace mureval
