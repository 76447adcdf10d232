/*
 * Keeps preferences in a property-list file that is reread for each call, with no copy cached in
 * between. Lookups and updates both go through readAll, which turns the file's bytes into a state
 * and a dictionary. An update makes the folder, takes the lock, reads, changes one key and
 * replaces the file, in that order: the lock file lives in that folder, and a read made before
 * locking could miss another writer's keys.
 */
#include "platform/linux/preferences_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/file_system.h"
#include "platform/linux/plist_codec.h"
#include "platform/linux/user_folders.h"

namespace mureval {

namespace {

// Holds an exclusive flock on a lock file for as long as it lives.
class FileLock {
 public:
  // O_CLOEXEC matters for the lock itself: a flock belongs to the open file, so a descriptor
  // inherited by a started program would keep it held after this object is gone.
  explicit FileLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      // A signal can interrupt the wait, which is then simply resumed; another error gives up and
      // leaves -1, which held() reports.
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  // A copy would close the same descriptor a second time and drop the lock early.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Makes the folder and any missing folder above it, private to the user.
bool ensureFolder(const std::string& folder) {
  // Starting at 1 skips a leading slash, so no empty prefix is tried: "/a/b" makes "/a" at i = 2
  // and "/a/b" at i = 4.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string prefix = folder.substr(0, i);
    if (mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return false;
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the final path must prove
  // to be a folder.
  struct stat st{};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/x/y" gives "/x", "/y" gives "/", and a bare "y" gives ".".
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The whole file; nullopt when there is none (no error: an empty domain),
// an error when it is there but cannot be read.
Result<std::optional<std::string>> readWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  }
  std::string out;
  struct stat st{};
  // The size only spares reallocations; the loop below reads to the end of the file whatever it
  // says.
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may change errno before the message is built.
      const int error = errno;
      close(fd);
      return Status::Error("cannot read " + path + ": " + std::strerror(error));
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(out));
}

}  // namespace

std::string PlistPreferencesStore::defaultPath() {
  return configFolder() + "/mureval/com.mureval.plist";
}

PlistPreferencesStore::Snapshot PlistPreferencesStore::readAll() const {
  const Result<std::optional<std::string>> read = readWholeFile(path_);
  if (!read.ok()) return {FileState::kUnreadable, {}};
  if (!read->has_value()) return {FileState::kMissing, {}};
  const std::string& bytes = **read;
  // Tested before decoding so that a file of zero bytes counts as empty, not corrupt, and a later
  // write does not set it aside.
  if (bytes.empty()) return {FileState::kEmpty, {}};
  auto decoded = decodePropertyList(bytes);
  if (!decoded) return {FileState::kCorrupt, {}};
  const auto* values = std::get_if<PropertyValue::Dictionary>(&decoded->value.storage());
  if (values == nullptr) return {FileState::kNotADictionary, {}};
  const auto state = decoded->format == PlistFormat::kBinary ? FileState::kBinary
                                                             : FileState::kXml;
  return {state, *values};
}

std::optional<PropertyValue> PlistPreferencesStore::copyPreferenceValue(const std::string& key) {
  auto snapshot = readAll();
  const auto found = snapshot.values.find(key);
  if (found == snapshot.values.end()) return std::nullopt;
  // The snapshot is this call's own copy, so its value can be moved out.
  return std::move(found->second);
}

Status PlistPreferencesStore::setPreferenceValue(const std::string& key,
                                                 const std::optional<PropertyValue>& value) {
  const std::string folder = folderOf(path_);
  if (!ensureFolder(folder)) return Status::Error("cannot create the folder " + folder);
  const FileLock lock(path_ + ".lock");
  if (!lock.held()) return Status::Error("cannot lock " + path_ + ".lock");
  Snapshot snapshot = readAll();
  // What cannot be read cannot be merged; replacing it would lose its values.
  if (snapshot.state == FileState::kUnreadable) return Status::Error("cannot read " + path_);
  // Removing an absent key writes nothing. Damaged files yield no values, so a removal ends here
  // and only storing a value goes on to the rename below.
  if (!value && !snapshot.values.contains(key)) return Status::Ok();
  if (snapshot.state == FileState::kCorrupt || snapshot.state == FileState::kNotADictionary) {
    // Keep the damaged file for the user instead of writing over it.
    if (std::rename(path_.c_str(), (path_ + ".corrupt").c_str()) != 0) {
      return Status::Error("cannot keep the damaged " + path_ + " as .corrupt");
    }
  }
  if (value) {
    snapshot.values.insert_or_assign(key, *value);
  } else {
    snapshot.values.erase(key);
  }
  // A file that was binary becomes XML here, and removing the last key still writes an empty
  // dictionary.
  const std::string xml = encodeXmlPropertyList(PropertyValue(std::move(snapshot.values)));
  return replaceFileAtomically(path_, xml, 0600);
}

}  // namespace mureval
