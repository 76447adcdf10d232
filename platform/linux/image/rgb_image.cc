#include "platform/linux/image/rgb_image.h"

namespace mureval {

std::optional<RgbImage> RgbImage::allocate(int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  RgbImage image;
  image.width = width;
  image.height = height;
  // Zeroed, so that no pixel a reader or the scaler missed shows old memory.
  // Large blocks come fresh from the kernel, already zero: calloc does not
  // touch them a second time.
  image.pixels.reset(
      static_cast<uint32_t*>(std::calloc(static_cast<size_t>(width) * height, sizeof(uint32_t))));
  if (!image.pixels) return std::nullopt;
  return image;
}

}  // namespace mureval
