#pragma once

#include <optional>
#include <utility>

#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// The largest whole factor by which a width x height picture can shrink and
// still cover coverWidth x coverHeight, at most kMaxReductionFactor; 1 when
// it cannot shrink by 2.
int coverReductionFactor(int width, int height, int coverWidth, int coverHeight);

// Where the cover lies in a width x height picture that covers coverWidth x
// coverHeight at the same scale, cut by whole pixels (one side fits exactly,
// the other is no shorter): its top left corner in the picture. Nullopt when
// the cover needs scaling.
std::optional<std::pair<int, int>> unscaledCoverCorner(int width, int height, int coverWidth,
                                                       int coverHeight);

// `image` scaled proportionally, up or down, until it covers exactly
// coverWidth x coverHeight, with what overflows cut evenly from both sides.
// Shrinks by whole factors with box averaging, then resamples bilinearly, so
// the final step never reduces by 2 or more. Every target pixel is written.
// An error when memory is short or the cover is beyond what pixman can draw
// (32767 pixels a side).
Result<RgbImage> scaleToCover(RgbImage image, int coverWidth, int coverHeight);

// `image` scaled to cover `area` (scaleToCover) and drawn there on `canvas`,
// cut at the canvas' edges.
Status drawCovering(RgbImage& canvas, RgbImage image, const PixelRect& area);

}  // namespace mureval
