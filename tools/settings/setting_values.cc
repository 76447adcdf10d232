#include "tools/settings/setting_values.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "agent/sources/sources.h"
#include "shared/setting_keys.h"
#include "tools/settings/download_interval.h"

namespace mureval {

namespace {

const SettingInfo kSettings[] = {
    {kWallpaperSource, SettingKind::kSourceName,
     "the image source: " + quotedSourceNames(" or ")},
    {kDownloadInterval, SettingKind::kInterval, "how often the timer runs the agent"},
    {kWallpaperSourceCustomURL, SettingKind::kText,
     "the image URL of the source \"" + kCustomSourceName + "\""},
    {kWallpaperSourceCustomSubreddit, SettingKind::kText, "the subreddit path of the Reddit source"},
    {kDownloadsDirectory, SettingKind::kFolder, "the folder the pictures are stored in"},
    {kRetryWhenNetworkDown, SettingKind::kBoolean, "repeat a download that yields no data"},
    {kRetryInterval, SettingKind::kWholeNumber, "seconds waited after each repeat"},
    {kRetryCount, SettingKind::kWholeNumber, "the largest number of repeats of a download"},
    {kEnabled, SettingKind::kBoolean, "whether the timer runs the agent (set by enable and disable)"},
    {kSaveLogs, SettingKind::kBoolean, "kept for other programs; the agent does not read it"},
    {kDeleteOldWallpapers, SettingKind::kBoolean,
     "delete the earlier pictures in the downloads folder before storing a new one"},
};

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

SettingValue accepted(PropertyValue value) { return {std::move(value), {}}; }

Result<SettingValue> parseWholeNumber(const std::string& key, const std::string& text) {
  std::int32_t number = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, number);
  const bool digitsOnly = !text.empty() && text[0] != '-' && result.ptr == end &&
                          result.ec == std::errc();
  if (!digitsOnly) {
    return Status::Error(key + " takes a whole number from 0 to " +
                   std::to_string(std::numeric_limits<std::int32_t>::max()) + ", not \"" + text +
                   "\"");
  }
  return accepted(PropertyValue(std::int64_t{number}));
}

Result<SettingValue> parseFolder(const std::string& key, const std::string& text,
                          const PathContext& paths) {
  if (text.empty()) {
    return Status::Error(key + " takes a folder; use unset to go back to the default");
  }
  std::filesystem::path folder;
  if (text == "~" || text.starts_with("~/")) {
    folder = std::filesystem::path(paths.homeFolder) / text.substr(text.size() > 1 ? 2 : 1);
  } else if (text[0] == '~') {
    return Status::Error(key + ": only \"~\" and \"~/\" are expanded, not \"" + text + "\"");
  } else if (text[0] == '/') {
    folder = text;
  } else if (paths.currentFolder.empty()) {
    return Status::Error(key + ": the current folder is unknown, so give an absolute path");
  } else {
    folder = std::filesystem::path(paths.currentFolder) / text;
  }
  std::string normal = folder.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return accepted(PropertyValue(std::move(normal)));
}

SettingValue parseSourceName(const std::string& text) {
  SettingValue parsed = accepted(PropertyValue(text));
  if (selectSource(text) == SourceKind::kBing && text != kBingSourceName) {
    parsed.warning = "\"" + text +
                     "\" is not a source name, so the agent uses the Bing daily image; the "
                     "names are " + quotedSourceNames(" and ");
  }
  return parsed;
}

}  // namespace

std::span<const SettingInfo> settingInfos() { return kSettings; }

const SettingInfo* findSetting(const std::string& key) {
  for (const SettingInfo& info : kSettings) {
    if (info.key == key) return &info;
  }
  return nullptr;
}

std::string settingKeyList() {
  std::string out;
  for (const SettingInfo& info : kSettings) {
    if (!out.empty()) out += ", ";
    out += info.key;
  }
  return out;
}

PropertyValue::Kind storedKind(SettingKind kind) {
  switch (kind) {
    case SettingKind::kBoolean: return PropertyValue::Kind::kBoolean;
    case SettingKind::kWholeNumber: return PropertyValue::Kind::kInteger;
    default: return PropertyValue::Kind::kText;
  }
}

std::optional<bool> parseBooleanWord(const std::string& text) {
  const std::string word = lowerCase(text);
  if (word == "true" || word == "yes" || word == "1") return true;
  if (word == "false" || word == "no" || word == "0") return false;
  return std::nullopt;
}

Result<const SettingInfo*> knownSetting(const std::string& key) {
  if (const SettingInfo* info = findSetting(key)) return info;
  return Status::Error("unknown key \"" + key + "\"; the keys are " + settingKeyList());
}

Result<SettingValue> parseSettingValue(const std::string& key, const std::string& text,
                                       const PathContext& paths) {
  const Result<const SettingInfo*> info = knownSetting(key);
  if (!info.ok()) return info.status();
  switch ((*info)->kind) {
    case SettingKind::kText: return accepted(PropertyValue(text));
    case SettingKind::kSourceName: return parseSourceName(text);
    case SettingKind::kInterval:
      if (const auto interval = parseDownloadInterval(text); !interval.ok()) {
        return Status::Error(key + " " + interval.message());
      }
      return accepted(PropertyValue(text));
    case SettingKind::kFolder: return parseFolder(key, text, paths);
    case SettingKind::kBoolean:
      if (const auto flag = parseBooleanWord(text)) return accepted(PropertyValue(*flag));
      return Status::Error(key + " takes true, false, yes, no, 1 or 0, not \"" + text + "\"");
    case SettingKind::kWholeNumber: return parseWholeNumber(key, text);
  }
  return Status::Error("unknown key \"" + key + "\"");
}

}  // namespace mureval
