#pragma once

#include <string>

#include "shared/preferences_store.h"

namespace mureval {

// The "com.mureval" domain as one property-list file holding a top-level
// dictionary. Reads take XML and binary lists; a missing, empty, unreadable
// or corrupt file is an empty domain and is left untouched. Writes hold an
// flock on "<file>.lock" beside it for the read-modify-write, and replace the
// file atomically with an XML list, so readers never see a partial file and
// concurrent writers never lose each other's keys.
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
  std::string path_;
};

}  // namespace mureval
