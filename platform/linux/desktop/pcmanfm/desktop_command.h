#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/desktop/desktop_chooser.h"
#include "util/status.h"

namespace mureval {

// Runs a desktop program's own command (argv[0] a full path, never a shell)
// with the session variables of `env` that it needs (display, home, XDG
// folders, bus), and waits at most `timeout` for it to end; one that takes
// longer is killed with every process it started (its own process group).
// Ok when it exited with status 0.
[[nodiscard]] Status runDesktopCommand(const std::vector<std::string>& argv,
                                       const EnvironmentLookup& env,
                                       std::chrono::milliseconds timeout);

}  // namespace mureval
