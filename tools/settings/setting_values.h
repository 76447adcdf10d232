#pragma once

#include <optional>
#include <span>
#include <string>

#include "shared/property_value.h"
#include "shared/setting_table.h"
#include "util/status.h"

namespace mureval {

// The keys, their kinds and meanings come from shared/setting_table.h.
using SettingInfo = SettingDescription;

// "WallpaperSource, DownloadInterval, ..." for messages.
std::string settingKeyList();

// The entry for `key`, or the error that names every key.
Result<const SettingInfo*> knownSetting(const std::string& key);

// The rows of the setting table, for listings.
inline std::span<const SettingInfo> settingInfos() { return settingTable(); }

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
