#pragma once

// What the X11 backend asks of the server, kept free of Xlib's headers: Xlib
// declares its own type named Screen.

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

struct X11Monitor {
  std::string name;  // the RandR monitor name; empty without RandR
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The monitors of the default screen in the server's order: RandR 1.5's
// active monitors (primary first), else Xinerama's heads, else the whole
// root window. Nullopt when the display cannot be reached.
std::optional<std::vector<X11Monitor>> listMonitors(const std::string& displayName);

// Draws `image` with its top left corner at (x, y) into a copy of the current
// root picture (black where there is none), so the rest of the root keeps its
// picture, and makes the copy the root picture: the window background and
// both root-pixmap properties. The copy outlives this call's own connection;
// the previous picture left that way is freed. What lies outside the root
// window is cut off. An error when the picture was not shown.
[[nodiscard]] Status setRootPicture(const std::string& displayName, const RgbImage& image, int x,
                                    int y);

}  // namespace mureval
