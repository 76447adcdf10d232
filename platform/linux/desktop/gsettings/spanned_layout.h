#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_chooser.h"
#include "util/status.h"

namespace mureval {

// The monitors in the shared order (orderScreens); the last is the one a
// run changes. A spanned picture covers width x height from (0, 0), the
// bottom-right corner of the lowest and rightmost monitor: GNOME stretches
// the picture onto that box, MATE and Cinnamon fit it inside, so a picture
// of exactly that size puts each monitor's part on that monitor everywhere.
struct SpannedLayout {
  // Each monitor's rectangle in the pixels of the picture; `name` is the
  // RandR monitor or Mutter connector name and may be empty.
  std::vector<Screen> monitors;
  int width = 0;
  int height = 0;
  std::string from;  // where the layout was read, for the doctor
  bool operator==(const SpannedLayout& other) const {
    return monitors == other.monitors && width == other.width && height == other.height;
  }
};

// The layout of `monitors` in that order: the box from (0, 0) to the
// largest right and bottom edge; monitors left of or above (0, 0) shift
// everything right or down. Error for no monitor or an empty rectangle.
Result<SpannedLayout> spannedLayoutOf(std::vector<Screen> monitors, std::string from);

// The layout in a reply of org.gnome.Mutter.DisplayConfig.GetCurrentState
// (type "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"): one
// monitor per logical monitor, its primary flag Mutter's, named after its first connector, sized by
// that connector's current mode (turned by a 90 or 270 degree transform).
// With the logical layout mode, positions and sizes are multiplied by the
// largest scale so that a HiDPI monitor gets full resolution.
Result<SpannedLayout> spannedLayoutFromMutterState(GVariant* reply);

// The RandR monitors of the X display, in the X11 backend's order.
Result<SpannedLayout> readX11SpannedLayout(const std::string& displayName);

// The layout that Mutter reports on the session bus.
Result<SpannedLayout> readMutterSpannedLayout(const EnvironmentLookup& env);

// The layout of the running session: Mutter's under Wayland, RandR's on X11.
Result<SpannedLayout> readSpannedLayout(const EnvironmentLookup& env);

// "2 monitors, 3840x1080 from RandR" and one line per monitor, the target marked.
std::vector<std::string> describeSpannedLayout(const SpannedLayout& layout);

}  // namespace mureval
