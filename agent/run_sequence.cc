#include "agent/run_sequence.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/command_line.h"
#include "agent/fetch_with_retry.h"
#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "agent/sources/sources.h"
#include "shared/app_settings.h"
#include "shared/setting_keys.h"
#include "shared/setting_table.h"
#include "util/path.h"

namespace mureval {

// Defined with the run rather than in main.cc, so that tests linking the
// agent library have them too. Set only in the run's first step.
std::string logFileName;
std::string errorLogFileName;

namespace {

// The first folder the platform lists; the empty text when it lists none.
std::string firstFolder(PlatformServices& platform, SearchPathDirectory kind) {
  const std::vector<std::string> folders = platform.searchPathForDirectories(kind);
  return folders.empty() ? std::string() : folders.front();
}

// A text setting of any other kind is taken as missing, so its default applies
// (a number under WallpaperSource runs Bing and names the default source).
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

std::string defaultDownloadsFolder(PlatformServices& platform) {
  return appendingPathComponent(firstFolder(platform, SearchPathDirectory::kPictures), "Mureval");
}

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
  const SourceEntry& source = sourceEntry(selectSource(run.sourceName));
  return source(platform, SourceInputs{run.customUrl, run.subreddit, run.policy});
}

// The two log files under the state folder, for runs with "filelog".
void chooseLogDestinations(PlatformServices& platform) {
  if (!wantsFileLogs(platform.processArguments())) return;
  const std::string folder = appendingPathComponent(
      firstFolder(platform, SearchPathDirectory::kStateFolder), kLogFolder);
  errorLogFileName = appendingPathComponent(folder, kErrorLogName);
  logFileName = appendingPathComponent(folder, kNormalLogName);
}

}  // namespace

int runMureval(PlatformServices& platform) {
  // "--help" or "--version" alone prints its text instead of a run.
  if (const std::optional<std::string> text = informationRequested(platform)) {
    platform.writeToStandardOutput(*text);
    return 0;
  }

  // Log destinations first, fixed before anything can be logged.
  chooseLogDestinations(platform);

  // The default downloads folder, the defaults table and the settings store.
  const std::shared_ptr<PropertyValue::Dictionary> defaults =
      makeDefaultsTable(defaultDownloadsFolder(platform));
  AppSettings settings(platform);
  settings.setDefaults(defaults);

  // The settings, each read once; the store is not consulted again after this.
  const RunSettings run = readRunSettings(settings, *defaults);

  // The chosen source resolves the image. On failure it has written its one error entry.
  SourceResult result;
  if (auto resolved = resolveSource(platform, run)) {
    result = std::move(*resolved);
  } else {
    return 1;
  }

  // The image download. No data ends the run quietly, touching nothing on
  // screen or disk, and without waiting for the desktop step's helper, which
  // loads and connects to the desktop beside the download.
  DesktopStepAhead desktop(platform);
  const std::optional<Bytes> image =
      fetchImageWithRetry(platform, result.imageUrl, run.policy, &desktop);
  if (!image) return 0;

  // The picture is checked (or decoded) for the desktop before anything on
  // disk changes: bytes that are no picture end the run with the desktop
  // step's entry for the path the file would have had, deleting and storing
  // nothing. Meanwhile the file is written unseen when its folder is there.
  const std::string imagePath =
      imagePathFor(run.downloadsFolder, result.fileName.value_or(std::string()),
                   result.needsExtension, *image);
  desktop.pictureDownloaded(*image);
  std::optional<StagedWrite> early;
  if (platform.itemAtPath(run.downloadsFolder).isDirectory) {
    early = platform.stageFileWrite(imagePath, *image);
  }
  PreparedPicture prepared = desktop.prepared();
  if (!prepared.pending.ok()) {
    logDesktopPictureFailed(platform, imagePath, run.sourceName);
    return 1;  // the unseen file goes with `early`
  }

  // Output: the downloads folder, then the image file, written unseen before
  // the old wallpapers go and put in place after them. The folder comes
  // first: while it is missing the clean-up finds nothing either way.
  if (!ensureDownloadsDirectory(platform, run.downloadsFolder)) return 1;
  std::function<void()> cleanUp;
  if (run.deleteOldWallpapers) {
    cleanUp = [&] { deleteOldWallpapers(platform, run.downloadsFolder); };
  }
  if (!storeImageFile(platform, imagePath, *image, cleanUp, std::move(early))) return 1;

  // The desktop picture, which writes the run's closing entry either way.
  return applyDesktopPicture(platform, *prepared.pending.value(), imagePath, run.sourceName) ? 0
                                                                                            : 1;
}

}  // namespace mureval
