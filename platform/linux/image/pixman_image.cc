/*
 * Lets pixman work directly on RgbImage pixels, which must outlive the returned handle.
 */
#include "platform/linux/image/pixman_image.h"

#include <pixman.h>

namespace mureval {

void PixmanImageDeleter::operator()(pixman_image* image) const { pixman_image_unref(image); }

PixmanImage pixmanImageOf(RgbImage& image, const PixelRect& window) {
  // The stride is the whole image's row in bytes, so a narrower window still steps correctly.
  return PixmanImage(pixman_image_create_bits(PIXMAN_x8r8g8b8, window.width, window.height,
                                              image.row(window.y) + window.x, image.width * 4));
}

PixmanImage pixmanImageOf(RgbImage& image) {
  return pixmanImageOf(image, {0, 0, image.width, image.height});
}

}  // namespace mureval
