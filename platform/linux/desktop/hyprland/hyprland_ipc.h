#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/desktop/desktop_chooser.h"
#include "util/status.h"

namespace mureval {

// Hyprland's request socket: one request per connection, its text sent as
// it is ("j/monitors"), the reply read until Hyprland closes the connection.

// The folder of the instance's sockets: "$XDG_RUNTIME_DIR/hypr/<signature>",
// else the older "/tmp/hypr/<signature>" when only that one exists; nullopt
// without HYPRLAND_INSTANCE_SIGNATURE (or with one that is not a plain name).
[[nodiscard]] std::optional<std::string> hyprlandInstanceFolder(const EnvironmentLookup& env);

// Sends `request` to the socket at `socketPath` and returns the whole reply,
// the exchange taking at most `timeout`; an error when the socket cannot be
// reached, breaks or is too slow.
[[nodiscard]] Result<std::string> hyprlandRequest(const std::string& socketPath,
                                                  std::string_view request,
                                                  std::chrono::milliseconds timeout);

}  // namespace mureval
