#include "platform/linux/image/rgb_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace mureval {

namespace {

// A new picture is black even where memory of an earlier one, filled and
// given back, comes round again: small ones from the C heap, screen-sized
// ones from mappings of their own.
TEST(RgbImageTest, NewPicturesAreZeroWhateverTheirSize) {
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{1920, 1080},
                                      std::pair{3840, 2160}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    for (int round = 0; round < 3; ++round) {
      std::optional<RgbImage> image = RgbImage::allocate(width, height);
      ASSERT_TRUE(image.has_value());
      uint32_t* begin = image->pixels.get();
      uint32_t* end = begin + static_cast<size_t>(width) * height;
      ASSERT_TRUE(std::all_of(begin, end, [](uint32_t p) { return p == 0; }));
      std::fill(begin, end, 0xFFFFFFFFu);
    }
  }
}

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
    EXPECT_EQ(intersection(c.b, c.a), c.want) << c.b.x << "," << c.b.y;
    EXPECT_EQ(empty(c.want), c.want.width == 0);
  }
}

}  // namespace

}  // namespace mureval
