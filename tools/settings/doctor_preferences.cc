// The preferences and source checks: what the file holds and what a run
// makes of it.
#include <cstdio>

#include "shared/setting_keys.h"
#include "agent/sources/source_catalogue.h"
#include "agent/sources/sources.h"
#include "platform/linux/http_client.h"
#include "shared/app_settings.h"
#include "tools/settings/doctor.h"
#include "tools/settings/setting_values.h"

namespace mureval {

namespace {

using FileState = PlistPreferencesStore::FileState;
using Kind = PropertyValue::Kind;

// A read-only domain over values already read from the file, so a run's own
// reading code can be applied to them.
class SnapshotStore final : public PreferencesStore {
 public:
  // Keeps a reference to the dictionary, so the caller's values must outlive the store.
  // runSettingsFrom meets this by using the store within its own call.
  explicit SnapshotStore(const PropertyValue::Dictionary& values) : values_(values) {}
  std::optional<PropertyValue> copyPreferenceValue(const std::string& key) override {
    const auto it = values_.find(key);
    // A missing key gives no value at all, which differs from a stored empty text.
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // Refuses every write with an error, so that applying the agent's reading code cannot alter what
  // is being examined.
  Status setPreferenceValue(const std::string&, const std::optional<PropertyValue>&) override {
    return Status::Error("the snapshot is read-only");
  }

 private:
  const PropertyValue::Dictionary& values_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "the integer 7", "the text "x"", "a date": a stored value in a sentence.
std::string describeStored(const PropertyValue& value) {
  // Kinds with a short printed form show their value; dates, data, arrays and dictionaries are
  // named by kind alone, which keeps the sentence to one line.
  switch (value.kind()) {
    case Kind::kText: return "the text " + quoted(value.description());
    case Kind::kInteger: return "the integer " + value.description();
    case Kind::kReal: return "the real number " + value.description();
    case Kind::kBoolean: return "the boolean " + value.description();
    case Kind::kDate: return "a date";
    case Kind::kData: return "data";
    case Kind::kArray: return "an array";
    case Kind::kDictionary: return "a dictionary";
  }
  return "a value";
}

// Completes both "holds ..., not a whole number" and "Store a whole number with ...". Any kind
// other than boolean or integer is worded as a text, so a setting with a new stored kind needs a
// case here.
const char* expectedName(Kind kind) {
  switch (kind) {
    case Kind::kBoolean: return "a boolean";
    case Kind::kInteger: return "a whole number";
    default: return "a text";
  }
}

// The eight keys a run reads, in its order, with the effective value shown.
struct RunKey {
  // `key` refers to the shared constant and does not copy it. `shown` is a plain function pointer,
  // so the lambdas in the table cannot capture anything and take all they show from their
  // argument.
  const std::string& key;
  std::string (*shown)(const RunSettings&);
};

std::string flag(bool value) { return value ? "true" : "false"; }

// effectiveValues prints the rows in this order, and consequence searches them for a key's
// default. Texts are quoted so that an empty one shows as "" and not as a blank.
const RunKey kRunKeys[] = {
    {kWallpaperSource, [](const RunSettings& r) { return quoted(r.sourceName); }},
    {kWallpaperSourceCustomURL, [](const RunSettings& r) { return quoted(r.customUrl); }},
    {kWallpaperSourceCustomSubreddit, [](const RunSettings& r) { return quoted(r.subreddit); }},
    {kDownloadsDirectory, [](const RunSettings& r) { return quoted(r.downloadsFolder); }},
    {kRetryWhenNetworkDown,
     [](const RunSettings& r) { return flag(r.policy.retryWhenNetworkDown); }},
    {kRetryInterval, [](const RunSettings& r) { return std::to_string(r.policy.retryInterval); }},
    {kRetryCount, [](const RunSettings& r) { return std::to_string(r.policy.retryCount); }},
    {kDeleteOldWallpapers, [](const RunSettings& r) { return flag(r.deleteOldWallpapers); }},
};

// A missing or empty file is a normal state and passes. The three states in which the agent cannot
// use an existing file are problems, as the user's stored settings then have no effect.
Check fileCheck(const std::string& path, const PlistPreferencesStore::Snapshot& snapshot) {
  const std::string head = "Preferences: " + path;
  const std::string keys = std::to_string(snapshot.values.size()) +
                           (snapshot.values.size() == 1 ? " key" : " keys");
  // Shared by the two states in which the content itself is wrong. An unreadable file gets other
  // advice, because there the permissions are what needs changing.
  const std::string rewrite =
      "Store your settings again with mureval-settings set; it writes a new file and keeps the "
      "damaged one as " + path + ".corrupt.";
  switch (snapshot.state) {
    case FileState::kMissing:
      return okCheck(head + " does not exist; every setting has its default");
    case FileState::kEmpty: return okCheck(head + " is empty; every setting has its default");
    case FileState::kXml: return okCheck(head + " is an XML property list with " + keys);
    case FileState::kBinary: return okCheck(head + " is a binary property list with " + keys);
    case FileState::kUnreadable:
      return problemCheck(head + " cannot be read, so the agent runs with the defaults",
                          "Give yourself read access to the file (or remove it).");
    case FileState::kCorrupt:
      return problemCheck(head + " is not a property list, so the agent runs with the defaults",
                          rewrite);
    case FileState::kNotADictionary:
      return problemCheck(head + " holds no dictionary, so the agent runs with the defaults",
                          rewrite);
  }
  return okCheck(head);
}

// What a run, or this tool, makes of `value` stored under a key that expects
// another kind.
std::string consequence(const std::string& key, const RunSettings& run,
                        const PropertyValue& value) {
  // `run` was built from the same stored values, so its fields already hold what the agent's
  // reading code made of the odd value. Reading them here avoids a second copy of the conversion
  // rules.
  const std::string takes = "the agent takes it as ";
  if (key == kRetryWhenNetworkDown) return takes + flag(run.policy.retryWhenNetworkDown);
  if (key == kDeleteOldWallpapers) return takes + flag(run.deleteOldWallpapers);
  if (key == kRetryInterval) return takes + std::to_string(run.policy.retryInterval);
  if (key == kRetryCount) return takes + std::to_string(run.policy.retryCount);
  // A RunSettings value does not supply this setting, so the stored value is converted directly.
  if (key == kEnabled) return "mureval-settings takes it as " + flag(value.boolValue());
  if (key == kDownloadInterval) return "mureval-settings enable refuses it";
  // The flags and numbers in the table have returned above, so just the four text keys can match.
  // A text setting of the wrong kind is ignored, and therefore the value in `run` is the default.
  for (const RunKey& k : kRunKeys) {
    if (k.key == key) return "the agent ignores it and runs with the default " + k.shown(run);
  }
  return "nothing reads it";
}

// Walks the stored keys and not the known ones: this is how misspelt names come to light, while
// settings that are simply absent produce nothing.
std::vector<Check> kindChecks(const PropertyValue::Dictionary& values, const RunSettings& run) {
  std::vector<Check> checks;
  for (const auto& [key, value] : values) {
    const SettingInfo* info = findSetting(key);
    if (info == nullptr) {
      checks.push_back(warningCheck(
          "Preferences: the key " + quoted(key) + " is not one mureval reads",
          "Check its spelling against mureval-settings --help: key names are case-sensitive."));
      // There is no setting description for such a key, so the code below, which reads info->kind,
      // must be skipped.
      continue;
    }
    if (key == kSaveLogs) continue;  // read by nothing, so any kind will do
    const Kind expected = storedKind(info->kind);
    if (value.kind() == expected) continue;
    // For example, the text "5" under a key that expects an integer gives: holds the text "5", not
    // a whole number; the agent takes it as, and then the number in `run`.
    checks.push_back(warningCheck(
        "Preferences: " + key + " holds " + describeStored(value) + ", not " +
            expectedName(expected) + "; " + consequence(key, run, value),
        "Store " + std::string(expectedName(expected)) + " with mureval-settings set " + key +
            " VALUE, or go back to the default with mureval-settings unset " + key + "."));
  }
  return checks;
}

// Tells where an effective value came from. The key must be one findSetting knows, since its
// result is used without a test; effectiveValues passes nothing but keys from kRunKeys.
std::string origin(const PropertyValue::Dictionary& values, const std::string& key) {
  const auto stored = values.find(key);
  if (stored == values.end()) return "default";
  const Kind expected = storedKind(findSetting(key)->kind);
  if (stored->second.kind() == expected) return "stored";
  const std::string kind = kindName(stored->second.kind());
  // The same split as in consequence: a wrong kind under a text key is dropped for the default,
  // while under a flag or number key it is converted, and the original is shown beside the result.
  if (expected == Kind::kText) return "default; the stored " + kind + " is ignored";
  return "stored " + kind + " " + stored->second.description() + ", converted";
}

Check effectiveValues(const PropertyValue::Dictionary& values, const RunSettings& run) {
  std::vector<std::string> facts;
  for (const RunKey& k : kRunKeys) {
    char head[40];
    // The key is padded to 31 characters and a space, so the values line up in a column. That is
    // 32 characters plus the terminator; a key of up to 38 still fits in the 40, and snprintf
    // would cut a longer one.
    std::snprintf(head, sizeof head, "%-31s ", k.key.c_str());
    facts.push_back(head + k.shown(run) + "  (" + origin(values, k.key) + ")");
  }
  return okCheck("Preferences: the settings a run reads", std::move(facts));
}

}  // namespace

// Sends the snapshot through the agent's own readRunSettings, so the report shows what a run would
// use and not a separate reading of the file.
RunSettings runSettingsFrom(const PropertyValue::Dictionary& values,
                            const PropertyValue::Dictionary& defaults) {
  // The order of these locals matters: the settings are built on the store, so the store must
  // exist first and be destroyed last.
  SnapshotStore store(values);
  AppSettings settings(store);
  settings.setDefaults(std::make_shared<PropertyValue::Dictionary>(defaults));
  return readRunSettings(settings, defaults);
}

// The file's state comes first, then a warning for each odd key, then the effective values. The
// last is present even when the file is damaged, because a run still goes ahead with some
// settings.
Checklist checkPreferences(const std::string& path,
                           const PlistPreferencesStore::Snapshot& snapshot,
                           const PropertyValue::Dictionary& defaults) {
  const RunSettings run = runSettingsFrom(snapshot.values, defaults);
  Checklist checks{fileCheck(path, snapshot)};
  // The checks are moved, not copied, out of the temporary list, which lives until the loop ends.
  for (Check& check : kindChecks(snapshot.values, run)) checks.push_back(std::move(check));
  checks.push_back(effectiveValues(snapshot.values, run));
  return checks;
}

Checklist checkSource(const RunSettings& run) {
  switch (selectSource(run.sourceName)) {
    case SourceKind::kNatGeo:
      return {okCheck("Source: the National Geographic photo of the day")};
    case SourceKind::kReddit:
      // The suggested path is built from what is stored: "r/pics" becomes "/r/pics", and an empty
      // text becomes "/r/wallpapers", as a lone "/" would name no subreddit.
      if (!run.subreddit.starts_with("/")) {
        return {problemCheck(
            "Source: the top image post of Reddit's " + quoted(run.subreddit) +
                ", which does not start with \"/\", so the request goes to a wrong address",
            "Store the subreddit as a path: mureval-settings set " +
                kWallpaperSourceCustomSubreddit + " " +
                (run.subreddit.empty() ? "/r/wallpapers" : "/" + run.subreddit) + ".")};
      }
      return {okCheck("Source: the top image post of Reddit's " + run.subreddit)};
    case SourceKind::kCustom:
      // checkNetwork makes the same test and then stays silent, so this is the one place where an
      // address that cannot be fetched is reported. The two tests have to stay alike.
      if (!CurlHttpClient::isFetchableUrl(run.customUrl)) {
        return {problemCheck(
            "Source: your own image URL " + quoted(run.customUrl) +
                ", which is not an http or https URL, so runs end without a change and without "
                "a log entry",
            "Store the picture's address: mureval-settings set " + kWallpaperSourceCustomURL +
                " https://...")};
      }
      return {okCheck("Source: your own image URL " + run.customUrl)};
    case SourceKind::kBing: break;
  }
  // Bing is also what selectSource gives for a name it does not recognize, so the kind alone
  // cannot tell a deliberate choice from a typing error; the name is compared for that. Runs still
  // work, hence a warning.
  if (run.sourceName != kBingSourceName) {
    return {warningCheck(
        "Source: " + quoted(run.sourceName) +
            " names no source, so the agent uses the Bing daily image",
        "Store one of the names exactly: mureval-settings set " + kWallpaperSource + " " +
            quoted(kBingSourceName) + " (or " + quotedSourceNames(", ", false) + ").")};
  }
  return {okCheck("Source: the Bing daily image")};
}

}  // namespace mureval
