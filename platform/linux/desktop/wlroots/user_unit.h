#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/session_bus.h"
#include "util/status.h"

namespace mureval {

// A program run as a transient unit of the user's systemd manager, over its
// D-Bus API on the session bus: it lives in a unit of its own, so the end of
// the service that started it (a timer's run of mureval.service) does not
// stop it.

// "mureval-swaybg-<output>-<tag>.service", the output's bytes outside
// letters, digits, '_', '.' and ':' written "\xNN" as systemd escapes them.
[[nodiscard]] std::string swaybgUnitName(std::string_view output, std::string_view tag);

// Starts `argv` (argv[0] a full path) with `environment` as the transient
// service `unit`, collected once it ends, and waits at most `timeout` for its
// main process. That pid, or the manager's error (none on the bus, a unit of
// that name, the program failing at once).
[[nodiscard]] Result<pid_t> startUserUnit(SessionBus& bus, const std::string& unit,
                                          const std::string& description,
                                          const std::vector<std::string>& argv,
                                          const std::vector<std::string>& environment,
                                          std::chrono::milliseconds timeout);

// Asks the manager to stop `unit`; the error when it would not.
[[nodiscard]] Status stopUserUnit(SessionBus& bus, const std::string& unit);

}  // namespace mureval
