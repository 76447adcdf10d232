#pragma once

#include <string>

#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// Writes `image` as an 8-bit RGB PNG to a new file at `path` (an error when
// one is there already), with fast compression: the files are caches.
Status writePng(const RgbImage& image, const std::string& path);

}  // namespace mureval
