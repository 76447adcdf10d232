#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#undef Status  // Xlib's macro for int would hide util/status.h's class

#include "platform/linux/desktop/screen_order.h"
#include "platform/linux/desktop/x11/randr_monitors.h"
#include "platform/linux/desktop/x11/x11_connection.h"
#include "platform/linux/desktop/x11/x11_root_window.h"

namespace mureval {

namespace {

std::vector<Screen> xineramaHeads(X11Connection& connection) {
  Display* display = connection.display();
  int eventBase = 0, errorBase = 0;
  if (!serverHasExtension(connection, "XINERAMA") ||
      !XineramaQueryExtension(display, &eventBase, &errorBase) || !XineramaIsActive(display)) {
    return {};
  }
  int count = 0;
  XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
  std::vector<Screen> screens;
  for (int i = 0; i < count; ++i) {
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
  for (RandrMonitor& monitor : randrMonitors(connection)) {
    screens.push_back(std::move(monitor.screen));
  }
  if (screens.empty()) screens = xineramaHeads(connection);
  if (screens.empty()) {
    Display* display = connection.display();
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display, DefaultRootWindow(display), &rootReturn, &x, &y, &width, &height,
                     &border, &depth) != 0) {
      screens.push_back({"", 0, 0, static_cast<int>(width), static_cast<int>(height)});
    }
  }
  // An X error in a query leaves the lists already read; a broken connection
  // leaves nothing that can be trusted.
  if (!connection.sync() && connection.lost()) return std::nullopt;
  return orderScreens(std::move(screens));
}

}  // namespace mureval
