#include "platform/linux/image/cover_scaler.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/linux/image/rgb_image.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

// pixman's coordinates are 16.16 fixed point: no side may reach 32768.
constexpr int kMaxPixmanSide = 32767;

// The columns (or rows) [first, first + count) of a side of `length` source
// pixels that the bilinear samples of `cover` target pixels, `step` source
// pixels apart from `offset` on, can touch.
struct Span {
  int first, count;
};
Span sampledSpan(int length, int cover, double step, double offset) {
  const int first = std::max(0, static_cast<int>(std::floor(offset)) - 1);
  const int last = std::min(length, static_cast<int>(std::ceil(offset + cover * step)) + 1);
  return {first, last - first};
}

// The window of `image` that the cover fills, when it needs no resampling:
// the same scale, cut by whole pixels.
Result<RgbImage> cropUnscaled(RgbImage image, int coverWidth, int coverHeight) {
  if (image.width == coverWidth && image.height == coverHeight) return image;
  auto out = RgbImage::allocate(coverWidth, coverHeight);
  if (!out) return Status::Error("not enough memory to scale the picture");
  const auto [left, top] = *unscaledCoverCorner(image.width, image.height, coverWidth, coverHeight);
  for (int y = 0; y < coverHeight; ++y) {
    std::copy_n(image.row(top + y) + left, coverWidth, out->row(y));
  }
  return std::move(*out);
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

Result<RgbImage> scaleToCover(RgbImage image, int coverWidth, int coverHeight) {
  if (image.width <= 0 || image.height <= 0 || coverWidth <= 0 || coverHeight <= 0) {
    return Status::Error("the picture or the screen has no pixels");
  }
  if (coverWidth > kMaxPixmanSide || coverHeight > kMaxPixmanSide) {
    return Status::Error("the screen is too large to scale for");
  }
  if (const int factor = coverReductionFactor(image.width, image.height, coverWidth, coverHeight);
      factor > 1) {
    auto reduced = reduceImage(image, factor);
    if (!reduced) return Status::Error("not enough memory to scale the picture");
    image = std::move(*reduced);
  }
  // Source pixels per target pixel: the axis that overflows least decides.
  const double step = std::min(static_cast<double>(image.width) / coverWidth,
                               static_cast<double>(image.height) / coverHeight);
  if (step == 1.0) return cropUnscaled(std::move(image), coverWidth, coverHeight);

  // Target pixel centres map into the centred window of the source. Only the
  // part that the samples reach goes to pixman, so a side beyond its limit
  // (a panorama) still scales; that part is under twice the cover.
  const double left = (image.width - coverWidth * step) / 2;
  const double top = (image.height - coverHeight * step) / 2;
  const Span columns = sampledSpan(image.width, coverWidth, step, left);
  const Span rows = sampledSpan(image.height, coverHeight, step, top);
  if (columns.count > kMaxPixmanSide || rows.count > kMaxPixmanSide) {
    return Status::Error("the screen is too large to scale for");
  }
  auto out = RgbImage::allocate(coverWidth, coverHeight);
  if (!out) return Status::Error("not enough memory to scale the picture");
  const PixmanImage source =
      pixmanImageOf(image, {columns.first, rows.first, columns.count, rows.count});
  const PixmanImage target = pixmanImageOf(*out);
  if (!source || !target) return Status::Error("not enough memory to scale the picture");
  pixman_transform_t transform;
  pixman_transform_init_identity(&transform);
  transform.matrix[0][0] = pixman_double_to_fixed(step);
  transform.matrix[0][2] = pixman_double_to_fixed(left - columns.first);
  transform.matrix[1][1] = pixman_double_to_fixed(step);
  transform.matrix[1][2] = pixman_double_to_fixed(top - rows.first);
  if (!pixman_image_set_transform(source.get(), &transform) ||
      !pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0)) {
    return Status::Error("not enough memory to scale the picture");
  }
  // Samples past the edge repeat the edge pixel instead of fading to black.
  pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0,
                           coverWidth, coverHeight);
  return std::move(*out);
}

Status drawCovering(RgbImage& canvas, RgbImage image, const PixelRect& area) {
  Result<RgbImage> scaled = scaleToCover(std::move(image), area.width, area.height);
  if (!scaled.ok()) return scaled.status();
  const PixelRect shown = intersection(area, {0, 0, canvas.width, canvas.height});
  for (int y = shown.y; y < shown.y + shown.height; ++y) {
    std::copy_n(scaled->row(y - area.y) + (shown.x - area.x), shown.width,
                canvas.row(y) + shown.x);
  }
  return Status::Ok();
}

}  // namespace mureval
