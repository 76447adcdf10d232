#pragma once

#include <optional>
#include <span>
#include <string>

#include "shared/property_value.h"
#include "util/status.h"

namespace mureval {

// What a key holds, as this tool checks it before storing.
enum class SettingKind {
  kText,         // any text
  kSourceName,   // a text; names outside the four sources draw a warning
  kInterval,     // a text that parses as a download interval
  kFolder,       // an absolute folder path, "~" expanded
  kBoolean,      // true/false/yes/no/1/0, stored as a boolean
  kWholeNumber,  // 0 to 2147483647, stored as an integer
};

struct SettingInfo {
  const std::string& key;
  SettingKind kind;
  std::string meaning;  // one line, for --help and listings
};

// The eleven keys of the domain, in their declared order.
std::span<const SettingInfo> settingInfos();

// The entry for `key` (exact, case-sensitive), or nullptr for an unknown key.
const SettingInfo* findSetting(const std::string& key);

// "WallpaperSource, DownloadInterval, ..." for messages.
std::string settingKeyList();

// The entry for `key`, or the error that names every key.
Result<const SettingInfo*> knownSetting(const std::string& key);

// The property-list kind a well-formed stored value has.
PropertyValue::Kind storedKind(SettingKind kind);

// What the tool needs from outside to turn a folder text into an absolute path.
struct PathContext {
  std::string homeFolder;
  std::string currentFolder;  // empty when it cannot be told
};

// An accepted value, and a warning that may go with it.
struct SettingValue {
  PropertyValue value;
  std::string warning;  // empty when there is nothing to warn about
};

// The value to store for `text` under `key`, or the refusal as the error.
// Neither message names the program.
[[nodiscard]] Result<SettingValue> parseSettingValue(const std::string& key,
                                                     const std::string& text,
                                                     const PathContext& paths);

// The boolean words, any letter case; nullopt for anything else.
[[nodiscard]] std::optional<bool> parseBooleanWord(const std::string& text);

}  // namespace mureval
