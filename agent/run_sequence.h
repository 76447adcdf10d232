#pragma once

#include <string>

#include "agent/fetch_with_retry.h"
#include "platform/platform_services.h"
#include "shared/app_settings.h"

namespace mureval {

// One whole run, from reading the arguments to the desktop picture. Returns
// the exit status: 1 exactly when an error entry was written, else 0. With
// "--help" or "--version" as the only word it prints that text instead and
// returns 0, touching nothing else.
int runMureval(PlatformServices& platform);

// The downloads folder when DownloadsDirectory is unset: "Mureval" in the
// user's pictures folder.
[[nodiscard]] std::string defaultDownloadsFolder(PlatformServices& platform);

// The eight settings a run uses, as the run takes them.
struct RunSettings {
  std::string sourceName;
  std::string customUrl;
  std::string subreddit;
  std::string downloadsFolder;
  RetryPolicy policy;
  bool deleteOldWallpapers = false;
};

// Reads each of the eight once, in the run's order. A text setting stored
// under another kind counts as missing, so its default applies; the retry
// numbers go through intValue and the flags through boolValue.
[[nodiscard]] RunSettings readRunSettings(AppSettings& settings,
                                          const PropertyValue::Dictionary& defaults);

}  // namespace mureval
