/*
 * Builds a systemd user timer drop-in from a download interval and puts it in place of the earlier
 * one in a single step.
 */
#include "tools/settings/timer_drop_in.h"

#include <filesystem>
#include <system_error>

#include "platform/linux/posix/atomic_file.h"
#include "platform/linux/user_folders.h"

namespace mureval {

std::string timerDropInPath() {
  return configFolder() + "/systemd/user/mureval.timer.d/interval.conf";
}

std::string timerDropInText(const DownloadInterval& interval) {
  // systemd adds timer settings up across files, so without the empty assignments the unit file's
  // own times would still fire.
  return "# Written by mureval-settings from DownloadInterval (" + interval.canonical +
         ").\n"
         "[Timer]\n"
         "OnActiveSec=\n"
         "OnUnitActiveSec=\n"
         "OnActiveSec=" + kFirstRunDelay + "\n"
         "OnUnitActiveSec=" + interval.timeSpan + "\n";
}

bool writeTimerDropIn(const DownloadInterval& interval) {
  const std::filesystem::path path = timerDropInPath();
  std::error_code error;
  // Folders that already exist set no error, so later writes pass too.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return false;
  return replaceFileAtomically(path.string(), timerDropInText(interval), 0644).ok();
}

}  // namespace mureval
