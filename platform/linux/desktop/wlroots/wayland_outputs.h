#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_chooser.h"
#include "util/status.h"

namespace mureval {

// What a Wayland compositor says about its outputs, over its own socket.
struct WaylandOutputs {
  // The outputs by name, logical position and size (xdg-output where the
  // compositor offers it, else wl_output's own events), in the shared order.
  std::vector<Screen> screens;
  bool layerShell = false;  // it offers the layer shell that swaybg draws with
};

// The compositor's socket: WAYLAND_DISPLAY as an absolute path, or that name
// (default "wayland-0") under XDG_RUNTIME_DIR; nullopt without a runtime
// folder for a relative name.
[[nodiscard]] std::optional<std::string> waylandSocketPath(const EnvironmentLookup& env);

// Connects to the compositor at `socketPath` and lists its outputs, the
// whole exchange taking at most `timeout` however the compositor behaves.
// An error when it cannot be reached, breaks the connection or does not
// answer in time.
[[nodiscard]] Result<WaylandOutputs> readWaylandOutputs(const std::string& socketPath,
                                                        std::chrono::milliseconds timeout);

}  // namespace mureval
