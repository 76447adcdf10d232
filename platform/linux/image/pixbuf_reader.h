#pragma once

#include <string>

#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// Reads the picture at `path` with gdk-pixbuf and the loaders installed for
// it (SVG, WebP, JPEG XL, ...), the way the GNOME-family desktops read their
// background, turned upright as its orientation tag says; transparent parts
// are laid over black. A picture larger than decodeImageFile accepts is
// refused by the size gdk-pixbuf reports for the file, before it is loaded
// into this process.
Result<RgbImage> decodeWithPixbuf(const std::string& path);

}  // namespace mureval
