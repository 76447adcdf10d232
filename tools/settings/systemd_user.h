#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/settings/command.h"

namespace mureval {

using CommandLine = std::vector<std::string>;

// True when $XDG_RUNTIME_DIR/systemd/private is a socket, the sign of a
// running user manager.
[[nodiscard]] bool userManagerPresent();

// Starts argv[0], looked up on PATH, with these arguments (never through a
// shell) and waits for it; its input is /dev/null, its output goes to ours.
// The exit status, or nullopt when it could not be started or did not exit
// normally.
[[nodiscard]] std::optional<int> runCommand(const CommandLine& argv);

// Runs argv[0] the same way, its input and error stream /dev/null, and
// returns what it printed; nullopt when it could not run or did not exit 0.
[[nodiscard]] std::optional<std::string> captureOutput(const CommandLine& argv);

// The words joined by spaces, for showing a command to the user.
std::string displayed(const CommandLine& argv);

// What became of a batch of systemctl --user commands.
enum class SystemctlOutcome {
  kDone,        // every command ran and succeeded
  kLeftToUser,  // no user manager answers; the commands were printed instead
  kFailed,      // a command failed after the manager answered; fail() was called
};

// Runs `commands` in order. Without a user manager (none present, systemctl
// missing, or the first command failing) it says so on the error stream and
// prints the commands on the output stream, for the user to run in the session.
[[nodiscard]] SystemctlOutcome runUserSystemctl(ToolContext& context,
                                                const std::vector<CommandLine>& commands);

}  // namespace mureval
