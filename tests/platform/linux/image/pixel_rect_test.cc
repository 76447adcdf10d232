/*
 * Checks the overlap of two rectangles, given as x, y, width and height, for partial, contained
 * and separate pairs.
 */
#include "platform/linux/image/pixel_rect.h"

#include <gtest/gtest.h>

namespace mureval {

namespace {

TEST(PixelRectTest, IntersectionIsAllZeroWhenNothingIsShared) {
  const struct {
    PixelRect a, b, want;
  } kCases[] = {
      {{0, 0, 100, 50}, {60, 20, 100, 100}, {60, 20, 40, 30}},
      {{10, 10, 20, 20}, {0, 0, 100, 100}, {10, 10, 20, 20}},
      {{0, 0, 100, 50}, {100, 0, 10, 50}, {}},  // side by side
      {{0, 0, 100, 50}, {20, 60, 10, 10}, {}},  // columns shared, rows not
      {{0, 0, 100, 50}, {120, 10, 10, 10}, {}},  // rows shared, columns not
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(intersection(c.a, c.b), c.want) << c.b.x << "," << c.b.y;
    // Swapping the arguments must not change the result.
    EXPECT_EQ(intersection(c.b, c.a), c.want) << c.b.x << "," << c.b.y;
    // The overlapping cases have widths 40 and 20, so zero width marks exactly the empty ones.
    EXPECT_EQ(empty(c.want), c.want.width == 0);
  }
}

}  // namespace

}  // namespace mureval
