#pragma once

#include <string>

#include "tools/settings/download_interval.h"

namespace mureval {

// How long after the timer starts (at login, or at enable) the first run comes.
// data/systemd/mureval.timer carries the same value.
inline constexpr const char* kFirstRunDelay = "1min";

// $XDG_CONFIG_HOME/systemd/user/mureval.timer.d/interval.conf
std::string timerDropInPath();

// The drop-in's text: an empty assignment of each of the two settings clears
// what the unit file gave them, then the first-run delay and `interval`
// are set again, so each holds exactly one value.
std::string timerDropInText(const DownloadInterval& interval);

// Writes the drop-in for `interval` at timerDropInPath(), making its folders
// and replacing any earlier one atomically. False when it could not.
[[nodiscard]] bool writeTimerDropIn(const DownloadInterval& interval);

}  // namespace mureval
