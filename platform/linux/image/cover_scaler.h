#pragma once

#include <optional>

#include "platform/linux/image/rgb_image.h"

namespace mureval {

// The largest whole factor by which a width x height picture can shrink and
// still cover coverWidth x coverHeight, at most kMaxReductionFactor; 1 when
// it cannot shrink by 2.
int coverReductionFactor(int width, int height, int coverWidth, int coverHeight);

// `image` scaled proportionally, up or down, until it covers exactly
// coverWidth x coverHeight, with what overflows cut evenly from both sides.
// Shrinks by whole factors with box averaging, then resamples bilinearly, so
// the final step never reduces by 2 or more. Nullopt when memory is short.
std::optional<RgbImage> scaleToCover(RgbImage image, int coverWidth, int coverHeight);

}  // namespace mureval
