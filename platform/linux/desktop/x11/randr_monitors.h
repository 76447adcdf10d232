#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"

namespace mureval {

class X11Connection;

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
