/*
 * Reads the active monitors of the default screen through RandR 1.5, over a connection the caller
 * has already opened. randrMonitors asks hasRandr15 first and gives up with an empty list, then
 * turns each server entry into a RandrMonitor. Names are copied into std::string as they are read,
 * so the result stays valid after the Xlib lists are freed.
 */
#include "platform/linux/desktop/x11/randr_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/linux/desktop/x11/x11_connection.h"

namespace mureval {

namespace {

bool hasRandr15(X11Connection& connection) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  Display* display = connection.display();
  // The order of the tests matters: Xrandr is called only once the core protocol has confirmed the
  // extension, and major and minor are compared only after the query has filled them. Version 1.4
  // fails the last test; 1.5 and 2.0 pass.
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
  // An output whose connection state is unknown still gets its name.
  if (info->connection != RR_Disconnected) {
    name = std::string(info->name, static_cast<size_t>(info->nameLen));
  }
  XRRFreeOutputInfo(info);
  return name;
}

}  // namespace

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
    // A monitor that spans several outputs is represented by its first one.
    if (m.noutput > 0) monitor.output = connectedOutputName(display, resources, m.outputs[0]);
    found.push_back(std::move(monitor));
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  if (resources != nullptr) XRRFreeScreenResources(resources);
  return found;
}

}  // namespace mureval
