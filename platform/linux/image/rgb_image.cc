#include "platform/linux/image/rgb_image.h"

#include <new>

namespace mureval {

std::optional<RgbImage> RgbImage::allocate(int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  RgbImage image;
  image.width = width;
  image.height = height;
  // Left uninitialised: every caller writes each pixel, and touching fresh
  // pages twice costs noticeable time on large pictures.
  image.pixels.reset(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
  if (!image.pixels) return std::nullopt;
  return image;
}

}  // namespace mureval
