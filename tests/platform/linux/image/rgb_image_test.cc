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

}  // namespace

}  // namespace mureval
