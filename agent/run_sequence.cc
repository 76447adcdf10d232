#include "agent/run_sequence.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agent/fetch_with_retry.h"
#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "shared/setting_keys.h"
#include "agent/sources/sources.h"
#include "util/path.h"
#include "shared/app_settings.h"

namespace mureval {

// Defined with the run rather than in main.cc, so that tests linking the
// agent library have them too. Set only in the run's first step.
std::string logFileName;
std::string errorLogFileName;

namespace {

constexpr const char* kErrorLogPath = "Logs/mureval/mureval.stderr.log";
constexpr const char* kNormalLogPath = "Logs/mureval/mureval.stdout.log";

// The first folder the platform lists; the empty text when it lists none.
std::string firstFolder(PlatformServices& platform, SearchPathDirectory kind) {
  const std::vector<std::string> folders = platform.searchPathForDirectories(kind);
  return folders.empty() ? std::string() : folders.front();
}

// Both logs go to files only when some word is exactly "filelog".
bool wantsFileLogs(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 &&
         std::find(arguments.begin(), arguments.end(), "filelog") != arguments.end();
}

// A text setting of any other kind is taken as missing, so its default applies
// (a number under WallpaperSource runs Bing and names "Bing Daily Image").
std::string textSetting(AppSettings& settings, const PropertyValue::Dictionary& defaults,
                        const std::string& key) {
  const std::optional<PropertyValue> value = settings.getSettingsStringPropertyForKey(key);
  if (value && value->text()) return *value->text();
  const auto fallback = defaults.find(key);
  if (fallback != defaults.end() && fallback->second.text()) return *fallback->second.text();
  return {};
}

// The two retry numbers go through intValue: 2.9 gives 2, a text its leading
// integer, other kinds 0; an absent value is 0 too.
std::int32_t numberSetting(AppSettings& settings, const std::string& key) {
  const std::optional<PropertyValue> value = settings.getSettingsNumberPropertyForKey(key);
  return value ? value->intValue() : 0;
}

}  // namespace

RunSettings readRunSettings(AppSettings& settings, const PropertyValue::Dictionary& defaults) {
  RunSettings run;
  run.sourceName = textSetting(settings, defaults, kWallpaperSource);
  run.customUrl = textSetting(settings, defaults, kWallpaperSourceCustomURL);
  run.subreddit = textSetting(settings, defaults, kWallpaperSourceCustomSubreddit);
  run.downloadsFolder = textSetting(settings, defaults, kDownloadsDirectory);
  run.policy.retryWhenNetworkDown = settings.getSettingsBoolPropertyForKey(kRetryWhenNetworkDown);
  run.policy.retryInterval = numberSetting(settings, kRetryInterval);
  run.policy.retryCount = numberSetting(settings, kRetryCount);
  run.deleteOldWallpapers = settings.getSettingsBoolPropertyForKey(kDeleteOldWallpapers);
  return run;
}

namespace {

// The chosen source's result; nullopt when it failed (its entry is written).
std::optional<SourceResult> resolveSource(PlatformServices& platform, const RunSettings& run) {
  switch (selectSource(run.sourceName)) {
    case SourceKind::kNatGeo: return resolveNatGeoImage(platform, run.policy);
    case SourceKind::kReddit: return resolveRedditImage(platform, run.subreddit, run.policy);
    case SourceKind::kCustom: return resolveCustomImage(platform, run.customUrl);
    case SourceKind::kBing: break;
  }
  return resolveBingImage(platform, run.policy);
}

}  // namespace

int runMureval(PlatformServices& platform) {
  // 1. Log destinations, fixed before anything can be logged.
  if (wantsFileLogs(platform.processArguments())) {
    const std::string library = firstFolder(platform, SearchPathDirectory::kLibrary);
    errorLogFileName = appendingPathComponent(library, kErrorLogPath);
    logFileName = appendingPathComponent(library, kNormalLogPath);
  }

  // 2-4. Default downloads folder, defaults table, settings store.
  const std::string defaultDownloads =
      appendingPathComponent(firstFolder(platform, SearchPathDirectory::kPictures), "Mureval");
  const std::shared_ptr<PropertyValue::Dictionary> defaults = makeDefaultsTable(defaultDownloads);
  AppSettings settings(platform);
  settings.setDefaults(defaults);

  // 5. Settings; the store is not consulted again after this.
  const RunSettings run = readRunSettings(settings, *defaults);

  // 6-7. Source. On failure it has written its one error entry.
  SourceResult result;
  if (auto resolved = resolveSource(platform, run)) {
    result = std::move(*resolved);
  } else {
    return 1;
  }

  // 8. Image download. No data ends the run quietly, touching nothing.
  const std::optional<Bytes> image = fetchImageWithRetry(platform, result.imageUrl, run.policy);
  if (!image) return 0;

  // 9-11. Output stage.
  if (run.deleteOldWallpapers) deleteOldWallpapers(platform, run.downloadsFolder);
  if (!ensureDownloadsDirectory(platform, run.downloadsFolder)) return 1;
  const std::optional<std::string> imagePath = storeImageFile(
      platform, run.downloadsFolder, result.fileName.value_or(std::string()),
      result.needsExtension, *image);
  if (!imagePath) return 1;

  // 12-13. Desktop picture and its closing entry.
  return applyDesktopPicture(platform, *imagePath, run.sourceName) ? 0 : 1;
}

}  // namespace mureval
