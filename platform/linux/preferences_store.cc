#include "platform/linux/preferences_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/file_system.h"
#include "platform/linux/plist_codec.h"
#include "platform/linux/user_folders.h"

namespace mureval {

namespace {

// Holds an exclusive flock on a lock file for as long as it lives.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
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
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Makes the folder and any missing folder above it, private to the user.
bool ensureFolder(const std::string& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string prefix = folder.substr(0, i);
    if (mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return false;
  }
  struct stat st{};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

enum class ReadOutcome { kMissing, kUnreadable, kRead };

ReadOutcome readWholeFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::kMissing
                                                         : ReadOutcome::kUnreadable;
  struct stat st{};
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return ReadOutcome::kUnreadable;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ReadOutcome::kRead;
}

}  // namespace

std::string PlistPreferencesStore::defaultPath() {
  return configFolder() + "/mureval/com.mureval.plist";
}

PlistPreferencesStore::Snapshot PlistPreferencesStore::readAll() const {
  std::string bytes;
  switch (readWholeFile(path_, bytes)) {
    case ReadOutcome::kMissing: return {FileState::kMissing, {}};
    case ReadOutcome::kUnreadable: return {FileState::kUnreadable, {}};
    case ReadOutcome::kRead: break;
  }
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
  return std::move(found->second);
}

bool PlistPreferencesStore::setPreferenceValue(const std::string& key,
                                               const std::optional<PropertyValue>& value) {
  if (!ensureFolder(folderOf(path_))) return false;
  const FileLock lock(path_ + ".lock");
  if (!lock.held()) return false;
  Snapshot snapshot = readAll();
  // What cannot be read cannot be merged; replacing it would lose its values.
  if (snapshot.state == FileState::kUnreadable) return false;
  if (!value && !snapshot.values.contains(key)) return true;
  if (snapshot.state == FileState::kCorrupt || snapshot.state == FileState::kNotADictionary) {
    // Keep the damaged file for the user instead of writing over it.
    if (std::rename(path_.c_str(), (path_ + ".corrupt").c_str()) != 0) return false;
  }
  if (value) {
    snapshot.values.insert_or_assign(key, *value);
  } else {
    snapshot.values.erase(key);
  }
  const std::string xml = encodeXmlPropertyList(PropertyValue(std::move(snapshot.values)));
  return replaceFileAtomically(path_, xml, 0600);
}

}  // namespace mureval
