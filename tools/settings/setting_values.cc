/*
 * Checks the text given for a setting and turns it into the value to store, or into an error that
 * names the key. parseSettingValue looks the key up in the setting table, and the kind found there
 * picks the parser. Only a source name can be accepted with a warning. Nothing is written here;
 * the caller stores the value.
 */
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

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

SettingValue accepted(PropertyValue value) { return {std::move(value), {}}; }

// Digits only, from 0 to the key's maximum in the setting table.
Result<SettingValue> parseWholeNumber(const SettingInfo& info, const std::string& text) {
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, number);
  // The empty test comes first because it guards text[0]. from_chars stops at the first non-digit,
  // so "12x" fails the end test. A leading minus is refused even in "-0", while "007" reads as 7.
  const bool inRange = !text.empty() && text[0] != '-' && result.ptr == end &&
                       result.ec == std::errc() && number <= info.maximum;
  if (!inRange) {
    return Status::Error(info.key + " takes a whole number from 0 to " +
                         std::to_string(info.maximum) + ", not \"" + text + "\"");
  }
  return accepted(PropertyValue(number));
}

Result<SettingValue> parseFolder(const std::string& key, const std::string& text,
                          const PathContext& paths) {
  if (text.empty()) {
    return Status::Error(key + " takes a folder; use unset to go back to the default");
  }
  std::filesystem::path folder;
  if (text == "~" || text.starts_with("~/")) {
    // A bare "~" drops one character and "~/Pictures" two: joining a path that starts with a slash
    // would replace the home folder instead of extending it.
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
  // Normalising works on the text alone, so the folder need not exist and links are not followed.
  // "/data/a/../b/" becomes "/data/b/" and then "/data/b"; the size test keeps the root "/".
  std::string normal = folder.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return accepted(PropertyValue(std::move(normal)));
}

SettingValue parseSourceName(const std::string& text) {
  SettingValue parsed = accepted(PropertyValue(text));
  // An unknown name is stored as typed, not refused, because selectSource falls back to Bing for
  // it. The comparison exempts the real Bing name from the warning.
  if (selectSource(text) == SourceKind::kBing && text != kBingSourceName) {
    parsed.warning = "\"" + text +
                     "\" is not a source name, so the agent uses the Bing daily image; the "
                     "names are " + quotedSourceNames(" and ");
  }
  return parsed;
}

}  // namespace

std::string settingKeyList() {
  std::string out;
  for (const SettingInfo& info : settingTable()) {
    if (!out.empty()) out += ", ";
    out += info.key;
  }
  return out;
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
      // The interval is parsed here just to check it. The text is stored as typed, and
      // effectiveInterval parses it again when the timer is written.
      if (const auto interval = parseDownloadInterval(text); !interval.ok()) {
        return Status::Error(key + " " + interval.message());
      }
      return accepted(PropertyValue(text));
    case SettingKind::kFolder: return parseFolder(key, text, paths);
    case SettingKind::kBoolean:
      // The test is for presence, not truth: "no" gives an optional that holds false, and it is
      // accepted.
      if (const auto flag = parseBooleanWord(text)) return accepted(PropertyValue(*flag));
      return Status::Error(key + " takes true, false, yes, no, 1 or 0, not \"" + text + "\"");
    case SettingKind::kWholeNumber: return parseWholeNumber(**info, text);
  }
  return Status::Error("unknown key \"" + key + "\"");
}

}  // namespace mureval
