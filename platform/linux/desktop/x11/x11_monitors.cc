#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#undef Status  // Xlib's macro for int would hide util/status.h's class

#include "platform/linux/desktop/x11/x11_connection.h"
#include "platform/linux/desktop/x11/x11_root_window.h"

namespace mureval {

namespace {

// Asked of the core protocol first: the extension libraries keep per-display
// records that are never freed when the server lacks the extension.
bool serverHas(Display* display, const char* extension) {
  int opcode = 0, eventBase = 0, errorBase = 0;
  return XQueryExtension(display, extension, &opcode, &eventBase, &errorBase) != 0;
}

std::vector<X11Monitor> randrMonitors(Display* display, Window root) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!serverHas(display, "RANDR") || !XRRQueryExtension(display, &eventBase, &errorBase) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return {};
  }
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  std::vector<X11Monitor> screens;
  for (int i = 0; i < count; ++i) {
    X11Monitor screen{"", monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
    if (char* name = XGetAtomName(display, monitors[i].name)) {
      screen.name = name;
      XFree(name);
    }
    screens.push_back(screen);
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  return screens;
}

std::vector<X11Monitor> xineramaHeads(Display* display) {
  int eventBase = 0, errorBase = 0;
  if (!serverHas(display, "XINERAMA") || !XineramaQueryExtension(display, &eventBase, &errorBase) ||
      !XineramaIsActive(display)) {
    return {};
  }
  int count = 0;
  XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
  std::vector<X11Monitor> screens;
  for (int i = 0; i < count; ++i) {
    screens.push_back({"", heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height});
  }
  if (heads != nullptr) XFree(heads);
  return screens;
}

}  // namespace

std::optional<std::vector<X11Monitor>> listMonitors(const std::string& displayName) {
  const auto connection = X11Connection::open(displayName);
  if (!connection) return std::nullopt;
  Display* display = connection->display();
  const Window root = DefaultRootWindow(display);
  std::vector<X11Monitor> screens = randrMonitors(display, root);
  if (screens.empty()) screens = xineramaHeads(display);
  if (screens.empty()) {
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth) != 0) {
      screens.push_back({"", 0, 0, static_cast<int>(width), static_cast<int>(height)});
    }
  }
  // An X error in a query leaves the lists already read; a broken connection
  // leaves nothing that can be trusted.
  if (!connection->sync() && connection->lost()) return std::nullopt;
  return screens;
}

}  // namespace mureval
