#pragma once

#include <array>
#include <memory>
#include <string>

#include "shared/property_value.h"

namespace mureval {

// The eleven setting keys of the "com.mureval" domain, in their declared order.
inline const std::string kWallpaperSource = "WallpaperSource";
inline const std::string kDownloadInterval = "DownloadInterval";
inline const std::string kWallpaperSourceCustomURL = "WallpaperSourceCustomURL";
inline const std::string kWallpaperSourceCustomSubreddit = "WallpaperSourceCustomSubreddit";
inline const std::string kDownloadsDirectory = "DownloadsDirectory";
inline const std::string kRetryWhenNetworkDown = "RetryWhenNetworkDown";
inline const std::string kRetryInterval = "RetryInterval";
inline const std::string kRetryCount = "RetryCount";
inline const std::string kEnabled = "Enabled";
inline const std::string kSaveLogs = "SaveLogs";
inline const std::string kDeleteOldWallpapers = "DeleteOldWallpapers";

inline const std::array<std::string, 11> kAllSettingKeys{
    kWallpaperSource,     kDownloadInterval,     kWallpaperSourceCustomURL,
    kWallpaperSourceCustomSubreddit, kDownloadsDirectory, kRetryWhenNetworkDown,
    kRetryInterval,       kRetryCount,           kEnabled,
    kSaveLogs,            kDeleteOldWallpapers};

// The defaults table: ten entries, every key but SaveLogs.
std::shared_ptr<PropertyValue::Dictionary> makeDefaultsTable(
    const std::string& defaultDownloadsFolder);

}  // namespace mureval
