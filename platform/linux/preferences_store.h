#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "shared/preferences_store.h"

namespace mureval {

// The "com.mureval" domain as one property-list file holding a top-level
// dictionary. Reads take XML and binary lists; a missing, empty, unreadable
// or corrupt file is an empty domain and is left untouched. The file is
// parsed once and kept while it stays the same file (device, inode, size and
// times), so a run's reads of eight keys cost one parse and still see a file
// that has been replaced since. Writes hold an flock on "<file>.lock" beside
// it for the read-modify-write, change only the one key, keep every other
// value exactly as the file held it, and replace the file atomically in the
// format it had (XML for a new or damaged file), so readers never see a
// partial file and concurrent writers never lose each other's keys.
class PlistPreferencesStore final : public PreferencesStore {
 public:
  explicit PlistPreferencesStore(std::string path) : path_(std::move(path)) {}

  // $XDG_CONFIG_HOME/mureval/com.mureval.plist, else $HOME/.config/mureval/com.mureval.plist.
  static std::string defaultPath();

  const std::string& path() const { return path_; }

  std::optional<PropertyValue> copyPreferenceValue(const std::string& key) override;
  Status setPreferenceValue(const std::string& key,
                            const std::optional<PropertyValue>& value) override;

  // What the file holds now, for listings and diagnostics.
  enum class FileState { kMissing, kEmpty, kUnreadable, kCorrupt, kNotADictionary, kXml, kBinary };
  struct Snapshot {
    FileState state = FileState::kMissing;
    PropertyValue::Dictionary values;  // empty unless state is kXml or kBinary
  };
  [[nodiscard]] Snapshot readAll() const;

 private:
  // What tells one version of the file from another without reading it.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileIdentity& other) const;
  };
  struct Cached {
    std::optional<FileIdentity> identity;  // none: read the file again
    Snapshot snapshot;
  };
  const Snapshot& current() const;

  std::string path_;
  mutable std::optional<Cached> cache_;
};

}  // namespace mureval
