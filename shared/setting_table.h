#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "shared/property_value.h"

namespace mureval {

// What a key holds, as mureval-settings checks it before storing.
enum class SettingKind {
  kText,         // any text
  kSourceName,   // a text; names outside the four sources draw a warning
  kInterval,     // a text that parses as a download interval
  kFolder,       // an absolute folder path, "~" expanded
  kBoolean,      // true/false/yes/no/1/0, stored as a boolean
  kWholeNumber,  // 0 to `maximum`, stored as an integer
};

// Where a key's default comes from.
enum class SettingDefault {
  kFixed,            // `fixedDefault`
  kDownloadsFolder,  // the user's pictures folder + "/Mureval", known only at run time
  kNone,             // no default: the key is absent unless stored
};

// One key of the "com.mureval" domain: everything the agent's defaults, the
// settings tool's checks and listings, the doctor and the man page say of it.
struct SettingDescription {
  const std::string& key;
  SettingKind kind;
  SettingDefault defaultFrom;
  PropertyValue fixedDefault;  // with SettingDefault::kFixed
  std::string meaning;         // one line, for --help and listings
  std::int64_t maximum = 0;    // the largest whole number `set` accepts
};

// The eleven keys, in their declared order.
[[nodiscard]] std::span<const SettingDescription> settingTable();

// The row of `key` (exact, case-sensitive), or nullptr for an unknown key.
[[nodiscard]] const SettingDescription* findSetting(const std::string& key);

// The property-list kind a well-formed stored value has.
[[nodiscard]] PropertyValue::Kind storedKind(SettingKind kind);

// The defaults table, from the setting table: ten entries, every key but SaveLogs.
std::shared_ptr<PropertyValue::Dictionary> makeDefaultsTable(
    const std::string& defaultDownloadsFolder);

}  // namespace mureval
