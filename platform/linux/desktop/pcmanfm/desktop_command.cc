/*
 * Runs an external desktop command in a small environment built from scratch and turns its outcome
 * into a status.
 */
#include "platform/linux/desktop/pcmanfm/desktop_command.h"

#include <array>

#include "platform/linux/posix/program_runner.h"

namespace mureval {

namespace {

// Only these names are copied from the session. A command that needs another variable will not see
// it until it is listed here; an unset one is left out, not passed empty.
constexpr std::array kPassed{"HOME",           "DISPLAY",         "XDG_RUNTIME_DIR",
                             "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                             "DBUS_SESSION_BUS_ADDRESS", "LANG", "WAYLAND_DISPLAY",
                             "HYPRLAND_INSTANCE_SIGNATURE"};

}  // namespace

Status runDesktopCommand(const std::vector<std::string>& argv, const EnvironmentLookup& env,
                         std::chrono::milliseconds timeout) {
  ProgramRun run;
  run.argv = argv;
  run.environment = {"PATH=/usr/bin:/bin"};
  for (const char* name : kPassed) {
    if (const auto value = env(name)) run.environment.push_back(std::string(name) + "=" + *value);
  }
  // A process group of its own, so that a time-out ends what it started too.
  run.timeout = timeout;
  run.ownProcessGroup = true;
  const Result<ProgramExit> ended = runProgram(run);
  if (!ended.ok()) return ended.status();
  // The program ran but did not succeed, unlike the error above from runProgram itself. The
  // message reads argv[0], so argv must not be empty.
  if (!ended->succeeded()) {
    return Status::Error(argv[0] + " failed (status " + std::to_string(ended->waitStatus) + ")");
  }
  return Status::Ok();
}

}  // namespace mureval
