#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/desktop_chooser.h"
#include "util/status.h"

namespace mureval {

// swaybg as a process of its own that outlives the run.

// `swaybg -o OUTPUT -i FILE -m fill` with the program's full path first.
[[nodiscard]] std::vector<std::string> swaybgCommand(const std::string& program,
                                                     const std::string& output,
                                                     const std::string& picture);

// The variables swaybg is started with: PATH, HOME, LANG, XDG_RUNTIME_DIR and
// WAYLAND_DISPLAY as `env` has them, each "NAME=value".
[[nodiscard]] std::vector<std::string> swaybgEnvironment(const EnvironmentLookup& env);

// Starts `argv` (argv[0] a full path, never a shell) with `environment` in
// a session of its own, not a child of this process, its standard streams
// on /dev/null. Its pid once it runs the program, or why it could not.
[[nodiscard]] Result<pid_t> startDetached(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& environment);

// Waits until swaybg, process `pid`, has drawn: it holds a connection to
// the compositor and has stopped using the processor (it waits for events
// once its picture is committed). An error when it ends first or is still
// busy after `timeout`.
[[nodiscard]] Status waitUntilDrawn(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace mureval
