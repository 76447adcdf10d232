/*
 * Keeps the systemd timer in line with the stored download interval and supplies the systemctl
 * commands for it. refreshTimerIfEnabled reads the interval through the session, writes it to the
 * timer's drop-in and reloads systemd, stopping at the first step that fails.
 */
#include "tools/settings/timer_control.h"

#include "shared/setting_keys.h"
#include "tools/settings/timer_drop_in.h"

namespace mureval {

std::vector<CommandLine> enableTimerCommands() {
  // daemon-reload goes first so that systemd reads the current unit files before it enables the
  // timer.
  return {{"systemctl", "--user", "daemon-reload"},
          {"systemctl", "--user", "enable", "--now", "mureval.timer"}};
}

std::vector<CommandLine> disableTimerCommands() {
  return {{"systemctl", "--user", "disable", "--now", "mureval.timer"}};
}

std::vector<CommandLine> reloadCommands() { return {{"systemctl", "--user", "daemon-reload"}}; }

std::optional<DownloadInterval> effectiveInterval(ToolContext& context, SettingsSession& session) {
  const auto value = session.settings().getSettingsStringPropertyForKey(kDownloadInterval);
  // text points into value, so value must outlive it. It is null both for a missing value and for
  // one that is not text.
  const std::string* text = value ? value->text() : nullptr;
  if (text == nullptr) {
    context.fail(kDownloadInterval + " \"" + (value ? value->description() : std::string()) +
                 "\" is not an interval; use " + kDownloadIntervalForms);
    return std::nullopt;
  }
  auto interval = parseDownloadInterval(*text);
  if (interval.ok()) return std::move(*interval);
  context.fail(kDownloadInterval + " " + interval.message());
  return std::nullopt;
}

bool writeIntervalDropIn(ToolContext& context, const DownloadInterval& interval) {
  if (writeTimerDropIn(interval)) return true;
  context.fail("could not write the timer drop-in " + timerDropInPath());
  return false;
}

TimerRefresh refreshTimerIfEnabled(ToolContext& context, SettingsSession& session,
                                   std::optional<DownloadInterval>& interval) {
  if (!session.settings().getSettingsBoolPropertyForKey(kEnabled)) return TimerRefresh::kNotEnabled;
  interval = effectiveInterval(context, session);
  // The drop-in must be written before daemon-reload, which makes systemd read it. interval stays
  // filled for the caller even when the write fails.
  if (!interval || !writeIntervalDropIn(context, *interval)) return TimerRefresh::kFailed;
  switch (runUserSystemctl(context, reloadCommands())) {
    case SystemctlOutcome::kDone: return TimerRefresh::kReloaded;
    case SystemctlOutcome::kLeftToUser: return TimerRefresh::kLeftToUser;
    case SystemctlOutcome::kFailed: break;
  }
  return TimerRefresh::kFailed;
}

}  // namespace mureval
