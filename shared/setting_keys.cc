/*
 * Builds the fallback values that settings take when nothing is stored, as a new shared table on
 * each call, so altering one table leaves later ones unchanged.
 */
#include "shared/setting_keys.h"

namespace mureval {

// DownloadInterval is text while RetryInterval and RetryCount are integers; readers get these
// kinds back unconverted from AppSettings' optional-returning getters.
std::shared_ptr<PropertyValue::Dictionary> makeDefaultsTable(
    const std::string& defaultDownloadsFolder) {
  // SaveLogs has no default on purpose: it is absent unless stored.
  return std::make_shared<PropertyValue::Dictionary>(PropertyValue::Dictionary{
      {kWallpaperSource, PropertyValue(kBingSourceName)},
      {kDownloadInterval, PropertyValue("every 6 hours")},
      {kWallpaperSourceCustomURL, PropertyValue("")},
      {kWallpaperSourceCustomSubreddit, PropertyValue("/r/wallpapers")},
      {kDownloadsDirectory, PropertyValue(defaultDownloadsFolder)},
      {kRetryWhenNetworkDown, PropertyValue(true)},
      {kRetryInterval, PropertyValue(30)},
      {kRetryCount, PropertyValue(10)},
      {kEnabled, PropertyValue(false)},
      {kDeleteOldWallpapers, PropertyValue(false)},
  });
}

}  // namespace mureval
