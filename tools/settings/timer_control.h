#pragma once

#include <optional>

#include "tools/settings/command.h"
#include "tools/settings/download_interval.h"
#include "tools/settings/settings_session.h"
#include "tools/settings/systemd_user.h"

namespace mureval {

// The interval the effective DownloadInterval gives; nullopt after a fail()
// message naming the accepted forms or the limit the value is beyond.
[[nodiscard]] std::optional<DownloadInterval> effectiveInterval(ToolContext& context,
                                                                SettingsSession& session);

// Writes the timer drop-in for `interval`; false after a fail() message.
[[nodiscard]] bool writeIntervalDropIn(ToolContext& context, const DownloadInterval& interval);

// What a changed DownloadInterval did to the timer.
enum class TimerRefresh {
  kNotEnabled,  // Enabled is false: nothing to do
  kReloaded,    // drop-in rewritten and reloaded by the user manager
  kLeftToUser,  // drop-in rewritten; the reload command was printed for the user
  kFailed,      // fail() was called
};

// After DownloadInterval changed: when Enabled is true, rewrites the drop-in
// for `interval` and has the user manager reload it.
[[nodiscard]] TimerRefresh refreshTimerIfEnabled(ToolContext& context, SettingsSession& session,
                                                 std::optional<DownloadInterval>& interval);

// The user manager's calls of enable, disable and an interval change.
std::vector<CommandLine> enableTimerCommands();
std::vector<CommandLine> disableTimerCommands();
std::vector<CommandLine> reloadCommands();

}  // namespace mureval
