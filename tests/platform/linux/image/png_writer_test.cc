#include "platform/linux/image/png_writer.h"

#include <gtest/gtest.h>

#include "platform/linux/image/image_decoder.h"
#include "tests/platform/linux/image/test_images.h"

namespace mureval {

namespace {

// Every pixel comes back as written, the unused top byte aside.
TEST(PngWriterTest, WritesEveryPixelExactly) {
  TempFolder folder;
  auto image = RgbImage::allocate(37, 23);
  ASSERT_TRUE(image.has_value());
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      image->row(y)[x] = static_cast<uint32_t>((x * 7) << 16 | (y * 11) << 8 | (x + y) * 3) |
                         (x % 2 ? 0xFF000000u : 0x12000000u);
    }
  }
  const std::string path = folder.file("out.png");
  ASSERT_TRUE(writePng(*image, path).ok());
  Result<RgbImage> read = decodeImageFile(path, 37, 23);
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_EQ(read->width, 37);
  ASSERT_EQ(read->height, 23);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      ASSERT_EQ(read->at(x, y) & 0xFFFFFF, image->at(x, y) & 0xFFFFFF) << x << "," << y;
    }
  }
}

// A file already at the path is an error and stays as it was.
TEST(PngWriterTest, LeavesAFileAlreadyThere) {
  TempFolder folder;
  const std::string path = folder.file("taken.png");
  ASSERT_TRUE(writeBytes(path, "earlier"));
  auto image = RgbImage::allocate(4, 4);
  ASSERT_TRUE(image.has_value());
  EXPECT_FALSE(writePng(*image, path).ok());
  EXPECT_EQ(readBytes(path), "earlier");
}

}  // namespace

}  // namespace mureval
