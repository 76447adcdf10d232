/*
 * Links the stored interval to the systemd timer. An interval is read and checked, written to the
 * drop-in, and then loaded by the user manager, and each step reports its own failure so that
 * callers only pass false on.
 */
#include "tools/settings/timer_control.h"

#include "shared/setting_keys.h"
#include "tools/settings/timer_drop_in.h"

namespace mureval {

// The reload comes first so that the timer starts with the new drop-in.
std::vector<CommandLine> enableTimerCommands() {
  return {{"systemctl", "--user", "daemon-reload"},
          {"systemctl", "--user", "enable", "--now", "mureval.timer"}};
}

std::vector<CommandLine> disableTimerCommands() {
  return {{"systemctl", "--user", "disable", "--now", "mureval.timer"}};
}

std::vector<CommandLine> reloadCommands() { return {{"systemctl", "--user", "daemon-reload"}}; }

std::optional<DownloadInterval> effectiveInterval(ToolContext& context, SettingsSession& session) {
  // Read through AppSettings, so an installed default can answer when no interval is stored. A
  // value that is not text ends in the same error as text that does not parse.
  const auto value = session.settings().getSettingsStringPropertyForKey(kDownloadInterval);
  const std::string* text = value ? value->text() : nullptr;
  if (text != nullptr) {
    if (auto interval = parseDownloadInterval(*text)) return interval;
  }
  context.fail(kDownloadInterval + " \"" + (value ? value->description() : std::string()) +
               "\" is not an interval; use " + kDownloadIntervalForms);
  return std::nullopt;
}

bool writeIntervalDropIn(ToolContext& context, const DownloadInterval& interval) {
  if (writeTimerDropIn(interval)) return true;
  context.fail("could not write the timer drop-in " + timerDropInPath());
  return false;
}

bool refreshTimerIfEnabled(ToolContext& context, SettingsSession& session) {
  // A disabled timer needs no update now, since runEnable() writes the drop-in from the interval
  // in force at that time.
  if (!session.settings().getSettingsBoolPropertyForKey(kEnabled)) return true;
  const auto interval = effectiveInterval(context, session);
  if (!interval || !writeIntervalDropIn(context, *interval)) return false;
  return runUserSystemctl(context, reloadCommands()) != SystemctlOutcome::kFailed;
}

}  // namespace mureval
