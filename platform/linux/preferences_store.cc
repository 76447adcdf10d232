#include "platform/linux/preferences_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/plist_codec.h"
#include "platform/linux/posix/atomic_file.h"
#include "platform/linux/posix/folders.h"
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

// "/x/y" gives "/x", "/y" gives "/", and a bare "y" gives ".".
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Larger files are no settings file; they read as damaged, unparsed.
constexpr std::size_t kMaxFileSize = std::size_t{16} * 1024 * 1024;

// The whole file, or its first kMaxFileSize + 1 bytes; nullopt when there is
// none (no error: an empty domain), an error when it is there but cannot be
// read. `opened` is what fstat says of the file that was read.
Result<std::optional<std::string>> readWholeFile(const std::string& path, struct stat& opened) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  }
  std::string out;
  if (fstat(fd, &opened) == 0 && opened.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(opened.st_size), kMaxFileSize + 1));
  }
  char buffer[65536];
  while (out.size() <= kMaxFileSize) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return Status::Error("cannot read " + path + ": " + std::strerror(error));
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(out));
}

using FileState = PlistPreferencesStore::FileState;

// The file as a document, with what kind of file it is.
struct Loaded {
  FileState state = FileState::kMissing;
  std::optional<PlistDocument> document;  // set for kXml and kBinary
};

Loaded loadFile(const std::string& path, struct stat& opened) {
  const Result<std::optional<std::string>> read = readWholeFile(path, opened);
  if (!read.ok()) return {FileState::kUnreadable, {}};
  if (!read->has_value()) return {FileState::kMissing, {}};
  const std::string& bytes = **read;
  if (bytes.empty()) return {FileState::kEmpty, {}};
  if (bytes.size() > kMaxFileSize) return {FileState::kCorrupt, {}};
  auto document = parsePropertyList(bytes);
  if (!document) return {FileState::kCorrupt, {}};
  if (!std::holds_alternative<PlistValue::Dictionary>(document->root.storage)) {
    return {FileState::kNotADictionary, {}};
  }
  const auto state = document->format == PlistFormat::kBinary ? FileState::kBinary
                                                              : FileState::kXml;
  return {state, std::move(document)};
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Gives `key` the value `value` (none: removes it) where the key stood, or
// at the end; a key the file repeats keeps one entry.
void setEntry(PlistValue::Dictionary& entries, const std::string& key,
              const std::optional<PropertyValue>& value) {
  const auto matches = [&](const PlistEntry& entry) { return entry.key == key; };
  const auto first = std::find_if(entries.begin(), entries.end(), matches);
  if (first == entries.end()) {
    if (value) entries.push_back({key, fromPropertyValue(*value)});
    return;
  }
  entries.erase(std::remove_if(first + 1, entries.end(), matches), entries.end());
  if (value) {
    first->value = fromPropertyValue(*value);
  } else {
    entries.erase(first);
  }
}

}  // namespace

bool PlistPreferencesStore::FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

std::string PlistPreferencesStore::defaultPath() {
  return configFolder() + "/mureval/com.mureval.plist";
}

const PlistPreferencesStore::Snapshot& PlistPreferencesStore::current() const {
  const auto identityOf = [](const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  };
  struct stat st{};
  if (cache_ && cache_->identity && stat(path_.c_str(), &st) == 0 &&
      identityOf(st) == *cache_->identity) {
    return cache_->snapshot;
  }
  struct stat opened{};
  Loaded loaded = loadFile(path_, opened);
  Snapshot snapshot{loaded.state, {}};
  if (loaded.document) {
    snapshot.values = std::get<PropertyValue::Dictionary>(
        toPropertyValue(loaded.document->root).storage());
  }
  // A missing or unreadable file is looked at again on the next read.
  const bool keep = loaded.state != FileState::kMissing && loaded.state != FileState::kUnreadable;
  cache_ = Cached{keep ? std::optional(identityOf(opened)) : std::nullopt, std::move(snapshot)};
  return cache_->snapshot;
}

PlistPreferencesStore::Snapshot PlistPreferencesStore::readAll() const { return current(); }

std::optional<PropertyValue> PlistPreferencesStore::copyPreferenceValue(const std::string& key) {
  const Snapshot& snapshot = current();
  const auto found = snapshot.values.find(key);
  if (found == snapshot.values.end()) return std::nullopt;
  return found->second;
}

Status PlistPreferencesStore::setPreferenceValue(const std::string& key,
                                                 const std::optional<PropertyValue>& value) {
  const std::string folder = folderOf(path_);
  // Made private to the user, with any missing folder above it.
  if (!makeFolders(folder, 0700).ok()) return Status::Error("cannot create the folder " + folder);
  const FileLock lock(path_ + ".lock");
  if (!lock.held()) return Status::Error("cannot lock " + path_ + ".lock");
  cache_.reset();
  // Read afresh under the lock: another writer may have changed the file.
  struct stat opened{};
  Loaded loaded = loadFile(path_, opened);
  // What cannot be read cannot be merged; replacing it would lose its values.
  if (loaded.state == FileState::kUnreadable) return Status::Error("cannot read " + path_);
  PlistDocument document = loaded.document.value_or(
      PlistDocument{PlistFormat::kXml, PlistValue{PlistValue::Dictionary{}}});
  auto& entries = std::get<PlistValue::Dictionary>(document.root.storage);
  const bool present = std::any_of(entries.begin(), entries.end(),
                                   [&](const PlistEntry& entry) { return entry.key == key; });
  if (!value && !present) return Status::Ok();
  if (loaded.state == FileState::kCorrupt || loaded.state == FileState::kNotADictionary) {
    // Keep the damaged file for the user instead of writing over it.
    if (std::rename(path_.c_str(), (path_ + ".corrupt").c_str()) != 0) {
      return Status::Error("cannot keep the damaged " + path_ + " as .corrupt");
    }
  }
  setEntry(entries, key, value);
  return replaceFileAtomically(path_, writePropertyList(document.root, document.format), 0600);
}

}  // namespace mureval
