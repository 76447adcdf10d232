#pragma once

#include <ctime>
#include <string>

#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// The picture file a GNOME-family desktop shows for its picture key's file
// at `path` on a monitor of width x height at `now`. A name ending in ".xml"
// is a background slide show: its slides (<static> and <transition>, each
// with a <duration> in seconds) follow each other from <starttime> (local
// time) and repeat; a transition shows the slide it comes from for its first
// half and the one it goes to for the second. A <file> that lists <size>
// variants gives the one for the monitor: of those that cover it, the one
// nearest its shape, then the nearest width; of all when none covers it.
// Any other path, and a slide show that cannot be read, comes back as it is.
std::string slideShownOn(const std::string& path, int width, int height, std::time_t now);

// Reads a picture a desktop shows (on a monitor of monitorWidth x
// monitorHeight, reduced while read no further than coverWidth x
// coverHeight): a slide show's current picture; a JPEG, PNG, GIF or TIFF
// with decodeImageFile; any other format with gdk-pixbuf, as the desktops do.
Result<RgbImage> decodeShownPicture(const std::string& path, int monitorWidth, int monitorHeight,
                                    int coverWidth, int coverHeight);

}  // namespace mureval
