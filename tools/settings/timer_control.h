#pragma once

#include <optional>

#include "tools/settings/command.h"
#include "tools/settings/download_interval.h"
#include "tools/settings/settings_session.h"
#include "tools/settings/systemd_user.h"

namespace mureval {

// The interval the effective DownloadInterval gives; nullopt after a fail()
// message naming the accepted forms.
[[nodiscard]] std::optional<DownloadInterval> effectiveInterval(ToolContext& context,
                                                                SettingsSession& session);

// Writes the timer drop-in for `interval`; false after a fail() message.
[[nodiscard]] bool writeIntervalDropIn(ToolContext& context, const DownloadInterval& interval);

// After DownloadInterval changed: when Enabled is true, rewrites the drop-in
// and has the user manager reload it. True when there was nothing to do.
[[nodiscard]] bool refreshTimerIfEnabled(ToolContext& context, SettingsSession& session);

// The user manager's calls of enable, disable and an interval change.
std::vector<CommandLine> enableTimerCommands();
std::vector<CommandLine> disableTimerCommands();
std::vector<CommandLine> reloadCommands();

}  // namespace mureval
