/*
 * Lists the monitors of an X display as Screens, trying sources in turn: RandR 1.5 monitors, then
 * Xinerama heads, then the whole root window as a single screen. A later source is asked only
 * while the list is still empty. A closing sync() finds out whether the connection survived the
 * queries, and orderScreens settles the final order. The overload that takes a display name opens
 * a connection just for the call and closes it on return.
 */
#include "platform/linux/desktop/x11/x11_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#undef Status  // Xlib's macro for int would hide util/status.h's class

#include "platform/linux/desktop/screen_order.h"
#include "platform/linux/desktop/x11/x11_connection.h"

namespace mureval {

namespace {

bool hasRandr15(X11Connection& connection) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  Display* display = connection.display();
  // Short-circuiting keeps Xrandr untouched until the core protocol has reported the extension,
  // and keeps the version test from reading numbers that were never filled in.
  return serverHasExtension(connection, "RANDR") &&
         XRRQueryExtension(display, &eventBase, &errorBase) &&
         XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

std::string atomName(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  if (name == nullptr) return {};
  std::string text(name);
  XFree(name);
  return text;
}

// The name of `output` unless it is disconnected or cannot be read.
std::optional<std::string> connectedOutputName(Display* display, XRRScreenResources* resources,
                                               RROutput output) {
  if (resources == nullptr) return std::nullopt;
  XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
  if (info == nullptr) return std::nullopt;
  std::optional<std::string> name;
  if (info->connection != RR_Disconnected) {
    name = std::string(info->name, static_cast<size_t>(info->nameLen));
  }
  XRRFreeOutputInfo(info);
  return name;
}

}  // namespace

// XQueryExtension needs somewhere to write the three codes; only its yes or no is used here.
bool serverHasExtension(X11Connection& connection, const char* extension) {
  int opcode = 0, eventBase = 0, errorBase = 0;
  return XQueryExtension(connection.display(), extension, &opcode, &eventBase, &errorBase) != 0;
}

std::vector<RandrMonitor> randrMonitors(X11Connection& connection) {
  if (!hasRandr15(connection)) return {};
  Display* display = connection.display();
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  std::vector<RandrMonitor> found;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    RandrMonitor monitor{{atomName(display, m.name), m.x, m.y, m.width, m.height, m.primary != 0},
                         std::nullopt};
    // outputs[0] exists only when noutput is above 0; a monitor defined without outputs keeps
    // nullopt.
    if (m.noutput > 0) monitor.output = connectedOutputName(display, resources, m.outputs[0]);
    found.push_back(std::move(monitor));
  }
  // The output ids read in the loop belong to this list, and the name lookups need resources, so
  // both are freed only after the last monitor is copied.
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  if (resources != nullptr) XRRFreeScreenResources(resources);
  return found;
}

namespace {

std::vector<Screen> xineramaHeads(X11Connection& connection) {
  Display* display = connection.display();
  int eventBase = 0, errorBase = 0;
  // A server can offer Xinerama and still have it switched off, so its presence alone is not
  // enough to ask for heads.
  if (!serverHasExtension(connection, "XINERAMA") ||
      !XineramaQueryExtension(display, &eventBase, &errorBase) || !XineramaIsActive(display)) {
    return {};
  }
  int count = 0;
  XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
  std::vector<Screen> screens;
  for (int i = 0; i < count; ++i) {
    // Xinerama gives its heads no names, so the name stays empty.
    screens.push_back({"", heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height});
  }
  if (heads != nullptr) XFree(heads);
  return screens;
}

}  // namespace

std::optional<std::vector<Screen>> listMonitors(const std::string& displayName) {
  const auto connection = X11Connection::open(displayName);
  if (!connection) return std::nullopt;
  return listMonitors(*connection);
}

std::optional<std::vector<Screen>> listMonitors(X11Connection& connection) {
  if (connection.lost()) return std::nullopt;
  std::vector<Screen> screens;
  // Only the rectangle, name and primary flag are kept; the output name is dropped here.
  for (RandrMonitor& monitor : randrMonitors(connection)) {
    screens.push_back(std::move(monitor.screen));
  }
  if (screens.empty()) screens = xineramaHeads(connection);
  if (screens.empty()) {
    Display* display = connection.display();
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry returns 0 on failure, which leaves the list empty. A root window of 1920 by
    // 1080 becomes one nameless screen of that size at 0,0.
    if (XGetGeometry(display, DefaultRootWindow(display), &rootReturn, &x, &y, &width, &height,
                     &border, &depth) != 0) {
      screens.push_back({"", 0, 0, static_cast<int>(width), static_cast<int>(height)});
    }
  }
  // An X error in a query leaves the lists already read; a broken connection
  // leaves nothing that can be trusted.
  if (!connection.sync() && connection.lost()) return std::nullopt;
  // The list may be empty here, when no source gave a screen over a working connection; nullopt is
  // reserved for a connection that could not be opened or was lost.
  return orderScreens(std::move(screens));
}

}  // namespace mureval
