#include "platform/linux/image/spanned_composite.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <numbers>
#include <optional>

#include "platform/linux/image/composite_jpeg.h"
#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_decoder.h"
#include "platform/linux/image/rgb_image.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

// The colour `step` of `steps` along a gradient from `from` to `to`, each
// channel rounded to the nearest value: evenly from the first step to the
// last, or over the middle half of the steps (`middle`), as a two-texel
// texture stretched over them with linear filtering shows it.
uint32_t gradientColour(uint32_t from, uint32_t to, int step, int steps, bool middle) {
  double t = 0;
  if (middle) {
    t = std::clamp((2.0 * step + 1) / steps - 0.5, 0.0, 1.0);
  } else if (steps > 1) {
    t = double(step) / (steps - 1);
  }
  uint32_t colour = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int(from >> shift & 0xFF), b = int(to >> shift & 0xFF);
    colour |= uint32_t(std::lround(a + (b - a) * t)) << shift;
  }
  return colour;
}

// The picture's fill over `r`: one colour, or a gradient from the first
// colour at the top (left) edge of `extent` to the second at its bottom (right).
void fill(RgbImage& canvas, const PixelRect& r, const PixelRect& extent,
          const MonitorPicture& picture) {
  const bool middle = picture.shading == Shading::kVerticalMiddle ||
                      picture.shading == Shading::kHorizontalMiddle;
  for (int y = r.y; y < r.y + r.height; ++y) {
    uint32_t* row = canvas.row(y);
    switch (picture.shading) {
      case Shading::kSolid:
        std::fill_n(row + r.x, r.width, 0xFF000000u | picture.colour);
        break;
      case Shading::kVertical:
      case Shading::kVerticalMiddle:
        std::fill_n(row + r.x, r.width,
                    gradientColour(picture.colour, picture.secondColour, y - extent.y,
                                   extent.height, middle));
        break;
      case Shading::kHorizontal:
      case Shading::kHorizontalMiddle:
        for (int x = r.x; x < r.x + r.width; ++x) {
          row[x] = gradientColour(picture.colour, picture.secondColour, x - extent.x,
                                  extent.width, middle);
        }
        break;
    }
  }
}

// `value` modulo a positive `n`, in [0, n).
int wrapped(int value, int n) { return (value % n + n) % n; }

// The picture repeated unscaled over `r`, one tile's top-left corner at
// (originX, originY) of the box, so that neighbouring monitors continue one
// pattern.
void tile(RgbImage& canvas, const RgbImage& image, const PixelRect& r, int originX,
          int originY) {
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint32_t* source = image.row(wrapped(y - originY, image.height));
    uint32_t* row = canvas.row(y);
    for (int x = r.x; x < r.x + r.width;) {
      const int from = wrapped(x - originX, image.width);
      const int count = std::min(image.width - from, r.x + r.width - x);
      std::copy_n(source + from, count, row + x);
      x += count;
    }
  }
}

// pixman's source and target for drawing `image` onto `canvas` bilinearly:
// `image` is first shrunk by the whole `factor` (in place), then seen through
// the transform that `transformFor` gives for the shrunk picture. An error
// when memory is short.
struct BilinearDraw {
  PixmanImage source;
  PixmanImage target;
};
template <typename TransformFor>
Result<BilinearDraw> bilinearDraw(RgbImage& canvas, RgbImage& image, int factor,
                                  const TransformFor& transformFor) {
  if (factor > 1) {
    auto reduced = reduceImage(image, factor);
    if (!reduced) return Status::Error("not enough memory to scale a picture");
    image = std::move(*reduced);
  }
  BilinearDraw draw{pixmanImageOf(image), pixmanImageOf(canvas)};
  const pixman_transform_t transform = transformFor(image);
  if (!draw.source || !draw.target || !pixman_image_set_transform(draw.source.get(), &transform) ||
      !pixman_image_set_filter(draw.source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0)) {
    return Status::Error("not enough memory to scale a picture");
  }
  return draw;
}

// GNOME with a solid colour: one tile stretched over the whole of `r`, the
// pattern still repeating (bilinearly, across the tile's edges), and shifted
// so that `r`'s left edge shows the column (r.x - originX) of the tile, its
// top edge the row (r.y - originY). Shrinking by half or more reads a level
// of the picture halved by a power of two, the nearest to the scale.
Status tileStretched(RgbImage& canvas, RgbImage image, const PixelRect& r, int originX,
                     int originY) {
  const int tileWidth = image.width, tileHeight = image.height;
  const double shrink = std::max(double(tileWidth) / r.width, double(tileHeight) / r.height);
  int factor = 1;
  while (factor < kMaxReductionFactor && shrink > std::numbers::sqrt2 * factor) factor *= 2;
  // Target pixel centres map to (x + 0.5) / r.width of the tile from the
  // shifted start, in the (possibly halved) picture's own pixels.
  Result<BilinearDraw> draw =
      bilinearDraw(canvas, image, factor, [&](const RgbImage& shrunk) {
        const double unitX = double(shrunk.width) / tileWidth;
        const double unitY = double(shrunk.height) / tileHeight;
        pixman_transform_t transform;
        pixman_transform_init_identity(&transform);
        transform.matrix[0][0] = pixman_double_to_fixed(double(shrunk.width) / r.width);
        transform.matrix[0][2] = pixman_double_to_fixed(wrapped(r.x - originX, tileWidth) * unitX);
        transform.matrix[1][1] = pixman_double_to_fixed(double(shrunk.height) / r.height);
        transform.matrix[1][2] =
            pixman_double_to_fixed(wrapped(r.y - originY, tileHeight) * unitY);
        return transform;
      });
  if (!draw.ok()) return draw.status();
  pixman_image_set_repeat(draw->source.get(), PIXMAN_REPEAT_NORMAL);
  pixman_image_composite32(PIXMAN_OP_SRC, draw->source.get(), nullptr, draw->target.get(), 0, 0,
                           0, 0, r.x, r.y, r.width, r.height);
  return Status::Ok();
}

// The picture of iw x ih laid over the canvas at `placed` (its scaled size
// and position), drawn where it meets `clip`: copied when unscaled, else
// shrunk by whole factors and resampled bilinearly as the cover scaler does.
Status drawPlaced(RgbImage& canvas, RgbImage image, const PixelRect& placed,
                  const PixelRect& clip) {
  const PixelRect visible = intersection(placed, clip);
  if (empty(visible) || empty(placed)) return Status::Ok();
  if (placed.width == image.width && placed.height == image.height) {
    for (int y = visible.y; y < visible.y + visible.height; ++y) {
      std::copy_n(image.row(y - placed.y) + (visible.x - placed.x), visible.width,
                  canvas.row(y) + visible.x);
    }
    return Status::Ok();
  }
  const int factor = std::clamp(
      std::min(image.width / placed.width, image.height / placed.height), 1, kMaxReductionFactor);
  Result<BilinearDraw> draw = bilinearDraw(canvas, image, factor, [&](const RgbImage& shrunk) {
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform,
                                pixman_double_to_fixed(double(shrunk.width) / placed.width),
                                pixman_double_to_fixed(double(shrunk.height) / placed.height));
    return transform;
  });
  if (!draw.ok()) return draw.status();
  pixman_image_set_repeat(draw->source.get(), PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, draw->source.get(), nullptr, draw->target.get(),
                           visible.x - placed.x, visible.y - placed.y, 0, 0, visible.x, visible.y,
                           visible.width, visible.height);
  return Status::Ok();
}

// `width` x `height` fitted inside boxWidth x boxHeight, centred in it.
PixelRect fitted(int width, int height, int boxWidth, int boxHeight) {
  const double scale = std::min(double(boxWidth) / width, double(boxHeight) / height);
  const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  return {(boxWidth - w) / 2, (boxHeight - h) / 2, w, h};
}

// Fills what lies in `r` but in no monitor with black, row by row.
void blackenOutside(RgbImage& canvas, const PixelRect& r, const std::vector<CompositePart>& parts) {
  std::vector<std::pair<int, int>> spans;
  for (int y = r.y; y < r.y + r.height; ++y) {
    spans.clear();
    for (const CompositePart& part : parts) {
      const PixelRect& m = part.monitor;
      if (y >= m.y && y < m.y + m.height) spans.emplace_back(m.x, m.x + m.width);
    }
    std::sort(spans.begin(), spans.end());
    int x = r.x;
    uint32_t* row = canvas.row(y);
    for (const auto& [left, right] : spans) {
      if (left > x) std::fill(row + x, row + std::min(left, r.x + r.width), 0xFF000000u);
      x = std::max(x, right);
      if (x >= r.x + r.width) break;
    }
    if (x < r.x + r.width) std::fill(row + x, row + r.x + r.width, 0xFF000000u);
  }
}

}  // namespace

Result<RgbImage> readPictureFile(const std::string& path, int, int, int coverWidth,
                                 int coverHeight) {
  return decodeImageFile(path, coverWidth, coverHeight);
}

Status drawMonitorPicture(RgbImage& canvas, const PixelRect& rect,
                          const MonitorPicture& picture, int boxWidth, int boxHeight,
                          bool spannedStretches, const PictureReader& read, RgbImage* ready) {
  // A gradient runs over the monitor, or over the whole box with the picture
  // spanned over it.
  const PixelRect box{0, 0, boxWidth, boxHeight};
  fill(canvas, rect, picture.mode == PictureMode::kSpanned ? box : rect, picture);
  if (ready != nullptr && picture.mode == PictureMode::kZoom) {
    return drawCovering(canvas, std::move(*ready), rect);
  }
  if (picture.mode == PictureMode::kNone || picture.path.empty()) return Status::Ok();
  // The decoder may shrink the picture while reading, never below this.
  int coverWidth = rect.width, coverHeight = rect.height;
  if (picture.mode == PictureMode::kCentered || picture.mode == PictureMode::kWallpaper) {
    coverWidth = coverHeight = kMaxImageSide;
  }
  if (picture.mode == PictureMode::kSpanned) coverWidth = boxWidth, coverHeight = boxHeight;
  Result<RgbImage> decoded = read(picture.path, rect.width, rect.height, coverWidth, coverHeight);
  if (!decoded.ok()) return decoded.status();
  RgbImage& image = *decoded;

  PixelRect placed{};
  switch (picture.mode) {
    case PictureMode::kZoom:
      return drawCovering(canvas, std::move(image), rect);
    case PictureMode::kScaled:
      placed = fitted(image.width, image.height, rect.width, rect.height);
      placed.x += rect.x, placed.y += rect.y;
      break;
    case PictureMode::kStretched:
      placed = rect;
      break;
    case PictureMode::kCentered:
      placed = {rect.x + (rect.width - image.width) / 2, rect.y + (rect.height - image.height) / 2,
                image.width, image.height};
      break;
    case PictureMode::kSpanned:
      placed = spannedStretches ? PixelRect{0, 0, boxWidth, boxHeight}
                                : fitted(image.width, image.height, boxWidth, boxHeight);
      break;
    case PictureMode::kWallpaper: {
      if (image.width <= 0 || image.height <= 0) return Status::Ok();
      // MATE and Cinnamon lay the tiles from the box's corner. GNOME (the
      // desktop that stretches a spanned picture) from one tile centred on
      // the box, its corner rounded towards zero; with a solid colour it
      // stretches that pattern so that one tile spans each monitor.
      if (!spannedStretches) {
        tile(canvas, image, rect, 0, 0);
        return Status::Ok();
      }
      const int originX = (boxWidth - image.width) / 2, originY = (boxHeight - image.height) / 2;
      if (picture.shading == Shading::kSolid) {
        return tileStretched(canvas, std::move(image), rect, originX, originY);
      }
      tile(canvas, image, rect, originX, originY);
      return Status::Ok();
    }
    case PictureMode::kNone:
      break;
  }
  return drawPlaced(canvas, std::move(image), placed, rect);
}

namespace {

// Error when a monitor does not lie wholly inside the request's box.
Status checkPartsInside(const CompositeRequest& request) {
  for (const CompositePart& part : request.parts) {
    const PixelRect& m = part.monitor;
    if (m.x < 0 || m.y < 0 || m.width <= 0 || m.height <= 0 || m.x + m.width > request.width ||
        m.y + m.height > request.height) {
      return Status::Error("monitor " + part.name + " lies outside the composite");
    }
  }
  return Status::Ok();
}

// The parts that are not kept, the required ones last.
std::vector<const CompositePart*> partsToDraw(const CompositeRequest& request) {
  std::vector<const CompositePart*> toDraw;
  for (const CompositePart& part : request.parts) {
    if (!part.keepPrevious) toDraw.push_back(&part);
  }
  std::stable_partition(toDraw.begin(), toDraw.end(),
                        [](const CompositePart* p) { return !p->required; });
  return toDraw;
}

bool anyOverlap(const std::vector<const CompositePart*>& parts) {
  bool overlap = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    for (size_t j = i + 1; j < parts.size(); ++j) {
      overlap = overlap || !empty(intersection(parts[i]->monitor, parts[j]->monitor));
    }
  }
  return overlap;
}

// Draws the parts that are not kept. Each monitor is drawn on its own
// thread when no two overlap; else one after the other, the required
// picture last so that it ends on top. Error only from a required part.
Status drawNewParts(RgbImage& canvas, const CompositeRequest& request) {
  const std::vector<const CompositePart*> toDraw = partsToDraw(request);
  const bool overlap = anyOverlap(toDraw);
  auto draw = [&canvas, &request](const CompositePart* part) {
    return drawMonitorPicture(canvas, part->monitor, part->picture, request.width,
                              request.height, request.spannedStretches, request.read,
                              part->required ? request.requiredDecoded.get() : nullptr);
  };
  std::vector<std::future<Status>> drawing;
  for (const CompositePart* part : toDraw) {
    drawing.push_back(std::async(overlap ? std::launch::deferred : std::launch::async, draw, part));
  }
  Status failed = Status::Ok();
  for (size_t i = 0; i < toDraw.size(); ++i) {
    Status drawn = drawing[i].get();
    if (!drawn.ok() && toDraw[i]->required) failed = std::move(drawn);
  }
  return failed;
}

// With the previous blocks only the drawn monitors are coded, grown to
// the grid; without them, everything.
std::vector<PixelRect> codedRects(const CompositeRequest& request, bool havePrevious) {
  std::vector<PixelRect> coded;
  if (havePrevious) {
    for (const CompositePart& part : request.parts) {
      if (!part.keepPrevious) {
        coded.push_back(toCodingGrid(part.monitor, request.width, request.height));
      }
    }
  } else {
    coded.push_back({0, 0, request.width, request.height});
  }
  return coded;
}

// Kept monitors that reach into a coded rectangle need their pixels: the
// previous composite's (read only when `reuse`), else the picture they
// showed (or its fill).
void drawKeptParts(RgbImage& canvas, const CompositeRequest& request,
                   const std::vector<PixelRect>& coded, bool reuse) {
  std::vector<std::pair<const CompositePart*, PixelRect>> needed;
  for (const CompositePart& part : request.parts) {
    if (!part.keepPrevious) continue;
    for (const PixelRect& r : coded) {
      if (const PixelRect i = intersection(r, part.monitor); !empty(i)) {
        needed.emplace_back(&part, i);
      }
    }
  }
  if (needed.empty()) return;
  std::optional<RgbImage> old;
  if (reuse) {
    Result<RgbImage> decoded = decodeImageFile(request.previous, request.width, request.height);
    if (decoded.ok() && decoded->width == request.width && decoded->height == request.height) {
      old = std::move(*decoded);
    }
  }
  const CompositePart* drawnLast = nullptr;
  for (const auto& [part, r] : needed) {
    if (old) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        std::copy_n(old->row(y) + r.x, r.width, canvas.row(y) + r.x);
      }
    } else if (part != drawnLast) {
      // The status is ignored: an unreadable picture leaves the fill.
      (void)drawMonitorPicture(canvas, part->monitor, part->picture, request.width,
                               request.height, request.spannedStretches, request.read);
      drawnLast = part;
    }
  }
}

}  // namespace

Status writeSpannedComposite(const CompositeRequest& request, const std::string& path) {
  const int width = request.width, height = request.height;
  if (Status inside = checkPartsInside(request); !inside.ok()) return inside;
  const bool keeps = std::any_of(request.parts.begin(), request.parts.end(),
                                 [](const CompositePart& p) { return p.keepPrevious; });
  const bool reuse = keeps && !request.previous.empty();
  // The previous composite's blocks are read while the new parts are drawn.
  std::future<Result<std::unique_ptr<PreviousComposite>>> blocks;
  if (reuse) {
    blocks = std::async(std::launch::async, PreviousComposite::open, request.previous, width,
                        height);
  }
  std::optional<RgbImage> canvas = RgbImage::allocate(width, height);
  if (!canvas) return Status::Error("not enough memory for the composite");
  if (Status drawn = drawNewParts(*canvas, request); !drawn.ok()) return drawn;
  std::unique_ptr<PreviousComposite> previous;
  if (blocks.valid()) {
    auto opened = blocks.get();
    if (opened.ok()) previous = std::move(opened.value());
  }
  const std::vector<PixelRect> coded = codedRects(request, previous != nullptr);
  drawKeptParts(*canvas, request, coded, reuse);
  // Parts of the coded rectangles outside every monitor are never seen;
  // they are made black rather than left unset.
  for (const PixelRect& r : coded) blackenOutside(*canvas, r, request.parts);
  return writeCompositeJpeg(*canvas, coded, previous.get(), path);
}

}  // namespace mureval
