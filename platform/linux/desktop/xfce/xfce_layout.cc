#include "platform/linux/desktop/xfce/xfce_layout.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/linux/desktop/screen_order.h"
#include "platform/linux/desktop/x11/x11_monitors.h"
#include "platform/linux/desktop/x11/x11_connection.h"

namespace mureval {

namespace {

// A window manager that reports more workspaces than this is not believed.
constexpr int kMostWorkspaces = 256;

// The monitors XFCE knows, named after their first output (a monitor made
// without one has no name XFCE would use), in the shared order.
std::vector<Screen> outputMonitors(X11Connection& connection) {
  std::vector<Screen> screens;
  for (RandrMonitor& monitor : randrMonitors(connection)) {
    if (!monitor.output) continue;
    monitor.screen.name = std::move(*monitor.output);
    screens.push_back(std::move(monitor.screen));
  }
  return orderScreens(std::move(screens));
}

int workspaceCount(Display* display, Window root) {
  const Atom property = XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", True);
  if (property == None) return 1;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int count = 1;
  if (XGetWindowProperty(display, root, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && items == 1 && data != nullptr) {
    // Format 32 items arrive as longs.
    const unsigned long value = *reinterpret_cast<unsigned long*>(data);
    count = static_cast<int>(std::clamp<unsigned long>(value, 1, kMostWorkspaces));
  }
  if (data != nullptr) XFree(data);
  return count;
}

}  // namespace

std::optional<XfceLayout> readXfceLayout(const std::string& displayName) {
  const auto connection = X11Connection::open(displayName);
  if (!connection) return std::nullopt;
  Display* display = connection->display();
  const Window root = DefaultRootWindow(display);
  XfceLayout layout{outputMonitors(*connection), workspaceCount(display, root)};
  // An X error in one query leaves what the others read; a broken
  // connection leaves nothing to trust.
  if (!connection->sync() && connection->lost()) return std::nullopt;
  return layout;
}

std::vector<std::string> backdropFolders(const std::string& output, int workspaceCount,
                                         std::optional<int> singleWorkspace) {
  const std::string monitor = "/backdrop/screen0/monitor" + output;
  std::vector<std::string> folders;
  if (singleWorkspace) {
    folders.push_back(monitor + "/workspace" + std::to_string(*singleWorkspace));
    return folders;
  }
  for (int i = 0; i < std::max(workspaceCount, 1); ++i) {
    folders.push_back(monitor + "/workspace" + std::to_string(i));
  }
  return folders;
}

}  // namespace mureval
