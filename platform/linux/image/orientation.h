#pragma once

// The orientation tag of Exif and TIFF (1 to 8): how the stored rows and
// columns map onto the upright picture.

#include <cstddef>
#include <utility>

#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// The Orientation tag of an Exif block (the body of a JPEG APP1 marker,
// starting "Exif\0\0"); 1, upright as stored, when absent or unreadable.
int exifOrientation(const unsigned char* data, size_t size);

// Whether the orientation swaps width and height (5 to 8).
inline bool turnsSideways(int orientation) { return orientation >= 5 && orientation <= 8; }

// The stored size that shows as width x height once turned.
inline std::pair<int, int> storedSize(int orientation, int width, int height) {
  return turnsSideways(orientation) ? std::pair{height, width} : std::pair{width, height};
}

// `image`, as stored, turned upright. Orientations other than 2 to 8 leave it
// as it is; an error only when memory is short.
Result<RgbImage> orientImage(RgbImage image, int orientation);

}  // namespace mureval
