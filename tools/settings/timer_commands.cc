// enable and disable: the Enabled key together with the systemd user timer.
#include <filesystem>
#include <system_error>

#include "shared/setting_keys.h"
#include "platform/linux/user_folders.h"
#include "tools/settings/command.h"
#include "tools/settings/timer_control.h"
#include "tools/settings/timer_drop_in.h"

namespace mureval {

namespace {

// The folder the agent's "filelog" runs append to; it creates none itself.
bool makeLogFolder(ToolContext& context, std::string& folder) {
  folder = stateFolder() + "/" + kLogFolder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The return value of create_directories is false for a folder that already exists, so only the
  // error code tells a failure.
  if (!error) return true;
  context.fail("could not create the log folder " + folder + ": " + error.message());
  return false;
}

bool storeEnabled(ToolContext& context, SettingsSession& session, bool flag) {
  if (session.write(kEnabled, PropertyValue(flag))) return true;
  context.fail("could not write " + session.store().path());
  return false;
}

}  // namespace

bool runEnable(ToolContext& context, const std::vector<std::string>&) {
  SettingsSession session;
  // The interval is checked first, so that a refusal changes nothing.
  const auto interval = effectiveInterval(context, session);
  std::string logFolder;
  // The order matters: each step runs only if the one before it succeeded. The drop-in has to be
  // on disk before systemctl runs, because daemon-reload is what makes the manager read it.
  if (!interval || !storeEnabled(context, session, true) ||
      !writeIntervalDropIn(context, *interval) || !makeLogFolder(context, logFolder)) {
    return false;
  }
  const auto outcome = runUserSystemctl(context, enableTimerCommands());
  // kLeftToUser is still a success: the key, the drop-in and the log folder are in place, and the
  // message below says that the printed commands have yet to run.
  if (outcome == SystemctlOutcome::kFailed) return false;
  context.out << (outcome == SystemctlOutcome::kDone ? "Enabled" : "Once these have run")
              << ": mureval runs shortly after login, then " << interval->canonical
              << "; its logs go to " << logFolder << "/\n";
  return true;
}

// Stores the key first, then stops the timer. The drop-in and the log folder stay, and a later
// enable rewrites the drop-in.
bool runDisable(ToolContext& context, const std::vector<std::string>&) {
  SettingsSession session;
  if (!storeEnabled(context, session, false)) return false;
  const auto outcome = runUserSystemctl(context, disableTimerCommands());
  if (outcome == SystemctlOutcome::kFailed) return false;
  // With kLeftToUser the timer may still be running, so nothing is claimed beyond the commands
  // already printed.
  if (outcome == SystemctlOutcome::kDone) context.out << "Disabled: the timer no longer runs mureval.\n";
  return true;
}

}  // namespace mureval
