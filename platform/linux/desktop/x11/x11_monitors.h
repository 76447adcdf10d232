#pragma once

// The monitors of the X server's default screen, kept free of Xlib's headers.

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"

namespace mureval {

class X11Connection;

// The monitors of the default screen in the shared order (orderScreens):
// RandR 1.5's active monitors (named as RandR names them, its primary
// flagged), else Xinerama's heads, else the whole root window (both without
// a name).
// Nullopt when the display cannot be reached.
std::optional<std::vector<Screen>> listMonitors(X11Connection& connection);
std::optional<std::vector<Screen>> listMonitors(const std::string& displayName);

// One RandR 1.5 monitor.
struct RandrMonitor {
  Screen screen;  // its rectangle and primary flag, named after the RandR monitor
  // The name of its first output; absent when it was made without one or
  // that output is disconnected.
  std::optional<std::string> output;
};

// The active RandR 1.5 monitors of the default screen in the server's order. Empty when the server lacks RandR 1.5, which is asked of
// the core protocol first: Xlib's extension records are never freed for a
// server without the extension.
std::vector<RandrMonitor> randrMonitors(X11Connection& connection);

// Whether the server offers `extension`, asked of the core protocol alone.
bool serverHasExtension(X11Connection& connection, const char* extension);

}  // namespace mureval
