/*
 * Holds the setting table, one row for each preference key, and answers questions from it: all
 * rows, one row by key, the kind a setting is stored as, and the dictionary of defaults. The rows
 * sit in a function-local static array that the lookups reach through table(), so the spans and
 * row pointers handed out stay valid while the program runs, and callers must not free them.
 */
#include "shared/setting_table.h"

#include <limits>

#include "shared/setting_keys.h"

namespace mureval {

namespace {

// The 32-bit limit matches PropertyValue::intValue, which would read a larger stored number back
// as this one.
constexpr std::int64_t kLargestWholeNumber = std::numeric_limits<std::int32_t>::max();

// "\"Bing Daily Image\", \"National Geographic\", \"Reddit\" or \"Other ...\"".
std::string sourceNamesInQuotes() {
  return "\"" + kBingSourceName + "\", \"" + kNatGeoSourceName + "\", \"" + kRedditSourceName +
         "\" or \"" + kCustomSourceName + "\"";
}

// Made on first use, so that callers may read it while other static objects
// are being made.
std::span<const SettingDescription> table() {
  // A row's key refers to the string object in setting_keys.h and is no copy. Where the default is
  // written {}, fixedDefault is an empty text, so defaultFrom has to be looked at before it is
  // used. Rows that give no last number keep a maximum of 0.
  static const SettingDescription kTable[] = {
    {kWallpaperSource, SettingKind::kSourceName, SettingDefault::kFixed,
     PropertyValue(kBingSourceName), "the image source: " + sourceNamesInQuotes()},
    {kDownloadInterval, SettingKind::kInterval, SettingDefault::kFixed,
     PropertyValue("every 6 hours"), "how often the timer runs the agent"},
    {kWallpaperSourceCustomURL, SettingKind::kText, SettingDefault::kFixed, PropertyValue(""),
     "the image URL of the source \"" + kCustomSourceName + "\""},
    {kWallpaperSourceCustomSubreddit, SettingKind::kText, SettingDefault::kFixed,
     PropertyValue("/r/wallpapers"), "the subreddit path of the Reddit source"},
    {kDownloadsDirectory, SettingKind::kFolder, SettingDefault::kDownloadsFolder, {},
     "the folder the pictures are stored in"},
    {kRetryWhenNetworkDown, SettingKind::kBoolean, SettingDefault::kFixed, PropertyValue(true),
     "repeat a download that yields no data"},
    {kRetryInterval, SettingKind::kWholeNumber, SettingDefault::kFixed, PropertyValue(30),
     "seconds waited after each repeat", kLargestWholeNumber},
    {kRetryCount, SettingKind::kWholeNumber, SettingDefault::kFixed, PropertyValue(10),
     "the largest number of repeats of a download", kLargestWholeNumber},
    {kEnabled, SettingKind::kBoolean, SettingDefault::kFixed, PropertyValue(false),
     "whether the timer runs the agent (set by enable and disable)"},
    // SaveLogs has no default on purpose: it is absent unless stored.
    {kSaveLogs, SettingKind::kBoolean, SettingDefault::kNone, {},
     "kept for other programs; the agent does not read it"},
    {kDeleteOldWallpapers, SettingKind::kBoolean, SettingDefault::kFixed, PropertyValue(false),
     "delete the earlier pictures in the downloads folder before storing a new one"},
  };
  return kTable;
}

}  // namespace

std::span<const SettingDescription> settingTable() { return table(); }

const SettingDescription* findSetting(const std::string& key) {
  for (const SettingDescription& row : table()) {
    // The loop variable is a reference, so this address points into the table and not at a copy
    // that ends with the loop.
    if (row.key == key) return &row;
  }
  return nullptr;
}

PropertyValue::Kind storedKind(SettingKind kind) {
  switch (kind) {
    case SettingKind::kBoolean: return PropertyValue::Kind::kBoolean;
    case SettingKind::kWholeNumber: return PropertyValue::Kind::kInteger;
    // Source names, intervals and folders are stored as plain text. A new setting kind that is not
    // text needs its own case, or it is taken for text here.
    default: return PropertyValue::Kind::kText;
  }
}

std::shared_ptr<PropertyValue::Dictionary> makeDefaultsTable(
    const std::string& defaultDownloadsFolder) {
  auto defaults = std::make_shared<PropertyValue::Dictionary>();
  for (const SettingDescription& row : settingTable()) {
    switch (row.defaultFrom) {
      case SettingDefault::kFixed: defaults->emplace(row.key, row.fixedDefault); break;
      case SettingDefault::kDownloadsFolder:
        defaults->emplace(row.key, PropertyValue(defaultDownloadsFolder));
        break;
      // Adding no entry lets a lookup tell "no default" from an empty text, which is a real
      // default of the custom URL.
      case SettingDefault::kNone: break;
    }
  }
  return defaults;
}

}  // namespace mureval
