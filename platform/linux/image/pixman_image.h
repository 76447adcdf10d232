#pragma once

#include <memory>

#include "platform/linux/image/pixel_rect.h"
#include "platform/linux/image/rgb_image.h"

// pixman's image type (pixman_image_t), named without pixman's header.
union pixman_image;

namespace mureval {

struct PixmanImageDeleter {
  void operator()(pixman_image* image) const;
};
using PixmanImage = std::unique_ptr<pixman_image, PixmanImageDeleter>;

// `window` of `image` (all of it without one) as a pixman x8r8g8b8 image
// over the same pixels, without a copy; null when pixman is short of memory.
PixmanImage pixmanImageOf(RgbImage& image, const PixelRect& window);
PixmanImage pixmanImageOf(RgbImage& image);

}  // namespace mureval
