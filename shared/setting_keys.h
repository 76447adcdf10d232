#pragma once

#include <string>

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

// Their kinds, defaults, meanings and limits are in shared/setting_table.h.

// The texts of WallpaperSource that name a source. Any other text selects
// Bing too; kBingSourceName is the default's.
inline const std::string kBingSourceName = "Bing Daily Image";
inline const std::string kNatGeoSourceName = "National Geographic";
inline const std::string kRedditSourceName = "Reddit";
inline const std::string kCustomSourceName = "Other ...";

// The logs of a run with "filelog": kLogFolder under the user's state
// folder, one file for the normal log and one for the error log.
inline const std::string kLogFolder = "Logs/mureval";
inline const std::string kNormalLogName = "mureval.stdout.log";
inline const std::string kErrorLogName = "mureval.stderr.log";

}  // namespace mureval
