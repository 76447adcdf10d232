#include "platform/linux/image/cover_scaler.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

struct PixmanImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

PixmanImage wrap(RgbImage& image) {
  return PixmanImage(pixman_image_create_bits(PIXMAN_x8r8g8b8, image.width, image.height,
                                              image.pixels.get(), image.width * 4));
}

// The window of `image` that the cover fills, when it needs no resampling:
// the same scale, cut by whole pixels.
std::optional<RgbImage> cropUnscaled(RgbImage image, int coverWidth, int coverHeight) {
  if (image.width == coverWidth && image.height == coverHeight) return image;
  auto out = RgbImage::allocate(coverWidth, coverHeight);
  if (!out) return std::nullopt;
  const auto [left, top] = *unscaledCoverCorner(image.width, image.height, coverWidth, coverHeight);
  for (int y = 0; y < coverHeight; ++y) {
    std::copy_n(image.row(top + y) + left, coverWidth, out->row(y));
  }
  return out;
}

}  // namespace

std::optional<std::pair<int, int>> unscaledCoverCorner(int width, int height, int coverWidth,
                                                       int coverHeight) {
  const bool fits = (width == coverWidth && height >= coverHeight) ||
                    (height == coverHeight && width >= coverWidth);
  if (!fits || coverWidth <= 0 || coverHeight <= 0) return std::nullopt;
  return std::pair{(width - coverWidth) / 2, (height - coverHeight) / 2};
}

int coverReductionFactor(int width, int height, int coverWidth, int coverHeight) {
  if (coverWidth <= 0 || coverHeight <= 0) return 1;
  return std::clamp(std::min(width / coverWidth, height / coverHeight), 1, kMaxReductionFactor);
}

std::optional<RgbImage> scaleToCover(RgbImage image, int coverWidth, int coverHeight) {
  if (image.width <= 0 || image.height <= 0 || coverWidth <= 0 || coverHeight <= 0) {
    return std::nullopt;
  }
  if (const int factor = coverReductionFactor(image.width, image.height, coverWidth, coverHeight);
      factor > 1) {
    auto reduced = reduceImage(image, factor);
    if (!reduced) return std::nullopt;
    image = std::move(*reduced);
  }
  // Source pixels per target pixel: the axis that overflows least decides.
  const double step = std::min(static_cast<double>(image.width) / coverWidth,
                               static_cast<double>(image.height) / coverHeight);
  if (step == 1.0) return cropUnscaled(std::move(image), coverWidth, coverHeight);

  auto out = RgbImage::allocate(coverWidth, coverHeight);
  if (!out) return std::nullopt;
  const PixmanImage source = wrap(image);
  const PixmanImage target = wrap(*out);
  if (!source || !target) return std::nullopt;
  // Target pixel centres map into the centred window of the source.
  const double left = (image.width - coverWidth * step) / 2;
  const double top = (image.height - coverHeight * step) / 2;
  pixman_transform_t transform;
  pixman_transform_init_identity(&transform);
  transform.matrix[0][0] = pixman_double_to_fixed(step);
  transform.matrix[0][2] = pixman_double_to_fixed(left);
  transform.matrix[1][1] = pixman_double_to_fixed(step);
  transform.matrix[1][2] = pixman_double_to_fixed(top);
  if (!pixman_image_set_transform(source.get(), &transform) ||
      !pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0)) {
    return std::nullopt;
  }
  // Samples past the edge repeat the edge pixel instead of fading to black.
  pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0,
                           coverWidth, coverHeight);
  return out;
}

}  // namespace mureval
