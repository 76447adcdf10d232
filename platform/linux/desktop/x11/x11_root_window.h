#pragma once

// What the X11 backend asks of the server, kept free of Xlib's headers.

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// The monitors of the default screen in the server's order: RandR 1.5's
// active monitors (primary first, named as RandR names them), else
// Xinerama's heads, else the whole root window (both without a name).
// Nullopt when the display cannot be reached.
std::optional<std::vector<Screen>> listMonitors(const std::string& displayName);

// Draws `image` with its top left corner at (x, y) into a copy of what the
// root shows now, so the rest of the root keeps its picture: the current
// root picture (when the screen changed size since, the part of it that
// still lies on the root, black elsewhere), else the root's own background
// colour or pattern. The copy becomes the window background and both
// root-pixmap properties, and outlives this call's own connection; the
// previous picture left that way is freed. What lies outside the root
// window is cut off. An error when the picture was not shown.
[[nodiscard]] Status setRootPicture(const std::string& displayName, const RgbImage& image, int x,
                                    int y);

}  // namespace mureval
