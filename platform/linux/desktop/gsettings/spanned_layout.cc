/*
 * Works out where each monitor lies in a picture spanned over all of them, from RandR under X11 or
 * from Mutter's D-Bus reply under Wayland. The Mutter path joins two lists of the reply: the
 * physical monitors give each connector's current mode, and the logical monitors give position,
 * scale and rotation. The result is converted to picture pixels and put in the shared order. Both
 * paths end in spannedLayoutOf, which moves negative positions into range and measures the box.
 */
#include "platform/linux/desktop/gsettings/spanned_layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "platform/linux/desktop/screen_order.h"
#include "platform/linux/desktop/session_bus.h"
#include "platform/linux/desktop/x11/x11_monitors.h"

namespace mureval {

namespace {

// The reply's full type. Children 1, 2 and 3 are the monitors, the logical monitors and the
// properties; the format strings below match their parts and must change together with it.
constexpr char kMutterStateType[] = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";
constexpr BusMethod kGetCurrentState{"org.gnome.Mutter.DisplayConfig",
                                     "/org/gnome/Mutter/DisplayConfig",
                                     "org.gnome.Mutter.DisplayConfig", "GetCurrentState"};
// Mutter's layout modes: logical positions (scaled monitors) or physical pixels.
constexpr guint32 kLogicalLayout = 1;

struct ModeSize {
  int width = 0;
  int height = 0;
};

// Each connector's current mode.
std::map<std::string, ModeSize> currentModes(GVariant* monitors) {
  std::map<std::string, ModeSize> sizes;
  GVariantIter iter;
  g_variant_iter_init(&iter, monitors);
  // Each value returned is a new reference, released at the end of the round.
  for (GVariant* monitor; (monitor = g_variant_iter_next_value(&iter)) != nullptr;) {
    const gchar* connector = nullptr;
    // "&s" borrows the string from `monitor`, so `connector` is valid only until that is released.
    // The map's key is a copy.
    g_variant_get_child(monitor, 0, "(&ssss)", &connector, nullptr, nullptr, nullptr);
    GVariant* modes = g_variant_get_child_value(monitor, 1);
    GVariantIter modeIter;
    g_variant_iter_init(&modeIter, modes);
    const gchar* id = nullptr;
    gint32 width = 0, height = 0;
    gdouble refresh = 0, preferredScale = 0;
    GVariant* scales = nullptr;
    GVariant* properties = nullptr;
    // Unlike g_variant_iter_loop(), this call does not free the previous round's values, so
    // `scales` and `properties` must be released each time, the unused `scales` included.
    while (g_variant_iter_next(&modeIter, "(&siidd@ad@a{sv})", &id, &width, &height, &refresh,
                               &preferredScale, &scales, &properties)) {
      gboolean current = FALSE;
      // The lookup fails when the key is absent or not a boolean, which counts as not current. A
      // monitor without a current mode therefore gets no entry in the map.
      if (g_variant_lookup(properties, "is-current", "b", &current) && current) {
        sizes[connector] = {width, height};
      }
      g_variant_unref(scales);
      g_variant_unref(properties);
    }
    g_variant_unref(modes);
    g_variant_unref(monitor);
  }
  return sizes;
}

struct Logical {
  std::string connector;
  // In Mutter's units: logical or physical, depending on the layout mode.
  int x, y;
  // Above 0, because logicalMonitorsOf replaces other values with 1; monitorRects divides by it.
  double scale;
  bool primary;
  // The current mode in physical pixels, with the sides already swapped for a sideways monitor.
  ModeSize size;
};

// Transforms 0 to 3 are quarter turns and 4 to 7 the same turns flipped, so the odd ones (1, 3, 5,
// 7) swap width and height.
bool turnsSideways(guint32 transform) { return transform % 2 == 1; }  // 90, 270, flipped too

// The logical monitors in Mutter's order, each named after its first
// connector and sized by that connector's current mode. Error when one has
// no current mode or there is none.
Result<std::vector<Logical>> logicalMonitorsOf(GVariant* logicalMonitors,
                                               const std::map<std::string, ModeSize>& modes) {
  std::vector<Logical> found;
  // A missing mode is noted rather than returned at once, so that the loop goes on to release
  // every reference it takes.
  std::string missing;
  GVariantIter iter;
  g_variant_iter_init(&iter, logicalMonitors);
  gint32 x = 0, y = 0;
  gdouble scale = 1;
  guint32 transform = 0;
  gboolean primary = FALSE;
  GVariant* specs = nullptr;
  GVariant* extra = nullptr;
  while (g_variant_iter_next(&iter, "(iidub@a(ssss)@a{sv})", &x, &y, &scale, &transform, &primary,
                             &specs, &extra)) {
    const gchar* connector = "";
    if (g_variant_n_children(specs) > 0) {
      // Mirrored outputs share one logical monitor; the first connector stands for them all. The
      // string is borrowed from `specs` and must be used before that is released.
      g_variant_get_child(specs, 0, "(&ssss)", &connector, nullptr, nullptr, nullptr);
    }
    const auto mode = modes.find(connector);
    if (mode == modes.end()) {
      missing = connector;
    } else {
      ModeSize size = mode->second;
      if (turnsSideways(transform)) std::swap(size.width, size.height);
      found.push_back({connector, x, y, scale > 0 ? scale : 1.0, primary != FALSE, size});
    }
    g_variant_unref(specs);
    g_variant_unref(extra);
  }
  if (!missing.empty() || found.empty()) {
    return Status::Error(found.empty() ? "Mutter lists no logical monitor"
                                       : "Mutter lists no current mode for " + missing);
  }
  return found;
}

// The monitors' rectangles in the picture's pixels, in the shared order
// (orderScreens). In the `logical` layout mode everything is multiplied by
// the largest scale.
std::vector<Screen> monitorRects(const std::vector<Logical>& found, bool logical) {
  // Starting at 1 means that scales below 1 never shrink the picture.
  double renderScale = 1;
  if (logical) {
    for (const Logical& l : found) renderScale = std::max(renderScale, l.scale);
  }
  std::vector<Screen> rects;
  for (const Logical& l : found) {
    // In the logical mode a monitor covers its mode divided by its own scale.
    const double width = logical ? l.size.width / l.scale : l.size.width;
    const double height = logical ? l.size.height / l.scale : l.size.height;
    // Rounding comes last. At scale 1.5, a 2560 wide mode covers 1706.67 logical units, which
    // gives 2560 again; rounding to 1707 first would give 2561. With mixed scales, a 3840x2160
    // monitor at scale 2 keeps its size, while a 1920x1080 one at scale 1 and logical x 1920
    // becomes 3840x2160 at x 3840.
    rects.push_back({l.connector, static_cast<int>(std::lround(l.x * renderScale)),
                     static_cast<int>(std::lround(l.y * renderScale)),
                     static_cast<int>(std::lround(width * renderScale)),
                     static_cast<int>(std::lround(height * renderScale)), l.primary});
  }
  return orderScreens(std::move(rects));
}

}  // namespace

Result<SpannedLayout> spannedLayoutOf(std::vector<Screen> monitors, std::string from) {
  if (monitors.empty()) return Status::Error("the desktop lists no monitor");
  // Starting from 0 means only negative positions cause a shift. Monitors at x -1920 and 0, each
  // 1920 wide, move to 0 and 1920 in a box 3840 wide, but a leftmost monitor at x 100 stays there
  // and the strip beside it counts towards the box.
  int left = 0, top = 0;
  for (const Screen& m : monitors) {
    if (m.width <= 0 || m.height <= 0) {
      return Status::Error("monitor " + m.name + " has an empty rectangle");
    }
    left = std::min(left, m.x);
    top = std::min(top, m.y);
  }
  // `monitors` is moved from here on, so the loop below must use the layout's own list. Its order
  // is kept, as the last entry is the target.
  SpannedLayout layout{std::move(monitors), 0, 0, std::move(from)};
  for (Screen& m : layout.monitors) {
    m.x -= left;
    m.y -= top;
    layout.width = std::max(layout.width, m.x + m.width);
    layout.height = std::max(layout.height, m.y + m.height);
  }
  return layout;
}

Result<SpannedLayout> spannedLayoutFromMutterState(GVariant* reply) {
  // This check has to come first: the child indexes and format strings used afterwards are valid
  // only for this exact type. A null reply is an error too.
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE(kMutterStateType))) {
    return Status::Error("GetCurrentState answered with an unknown type");
  }
  GVariant* monitors = g_variant_get_child_value(reply, 1);
  GVariant* logicalMonitors = g_variant_get_child_value(reply, 2);
  GVariant* properties = g_variant_get_child_value(reply, 3);
  const std::map<std::string, ModeSize> modes = currentModes(monitors);
  guint32 layoutMode = 0;
  // An absent layout mode, or one of another type, is treated as physical pixels.
  const bool logical = g_variant_lookup(properties, "layout-mode", "u", &layoutMode) &&
                       layoutMode == kLogicalLayout;
  Result<std::vector<Logical>> found = logicalMonitorsOf(logicalMonitors, modes);
  // `modes` and `found` hold copies, so the three children can be released before the result is
  // checked, which covers the error path as well.
  g_variant_unref(monitors);
  g_variant_unref(logicalMonitors);
  g_variant_unref(properties);
  if (!found.ok()) return found.status();
  return spannedLayoutOf(monitorRects(*found, logical), "Mutter DisplayConfig");
}

Result<SpannedLayout> readX11SpannedLayout(const std::string& displayName) {
  if (displayName.empty()) return Status::Error("DISPLAY is empty");
  const auto monitors = listMonitors(displayName);
  // Only an unreachable display is handled here; an empty monitor list becomes an error in
  // spannedLayoutOf.
  if (!monitors) return Status::Error("the X display " + displayName + " cannot be reached");
  return spannedLayoutOf(*monitors, "RandR");
}

Result<SpannedLayout> readMutterSpannedLayout(const EnvironmentLookup& env) {
  const auto address = sessionBusAddress(env);
  if (!address) return Status::Error("no session bus for Mutter's display configuration");
  auto bus = SessionBus::connect(*address);
  if (!bus.ok()) return Status::Error("cannot reach the session bus: " + bus.message());
  // Waits at most three seconds for the answer. The expected type is passed along, and
  // spannedLayoutFromMutterState checks it again for replies from any caller.
  const auto reply = (*bus)->call(kGetCurrentState, nullptr, kMutterStateType,
                                  std::chrono::milliseconds(3000), false);
  if (!reply.ok()) return Status::Error("Mutter's GetCurrentState failed: " + reply.message());
  return spannedLayoutFromMutterState(reply->get());
}

Result<SpannedLayout> readSpannedLayout(const EnvironmentLookup& env) {
  const auto wayland = env("WAYLAND_DISPLAY");
  // Tested before DISPLAY because a Wayland session usually sets that as well, for Xwayland. An
  // empty value counts as unset, and a Mutter failure is returned without trying X11.
  if (wayland && !wayland->empty()) return readMutterSpannedLayout(env);
  // An unset DISPLAY becomes an empty name, which readX11SpannedLayout reports as an error.
  return readX11SpannedLayout(env("DISPLAY").value_or(""));
}

std::vector<std::string> describeSpannedLayout(const SpannedLayout& layout) {
  std::vector<std::string> lines{std::to_string(layout.monitors.size()) + " monitor" +
                                 (layout.monitors.size() == 1 ? "" : "s") + ", " +
                                 std::to_string(layout.width) + "x" +
                                 std::to_string(layout.height) + " from " + layout.from};
  for (size_t i = 0; i < layout.monitors.size(); ++i) {
    // The flag is true for the last monitor alone, the one a run changes.
    lines.push_back(describeScreen(i, layout.monitors[i], i + 1 == layout.monitors.size()));
  }
  return lines;
}

}  // namespace mureval
