#include "platform/linux/image/cover_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/linux/image/row_collector.h"
#include "tests/platform/linux/image/test_images.h"

namespace mureval {

namespace {

// A grid of 8 x 6 flat blocks, each its own colour.
uint32_t blockColour(int column, int row) {
  return 0xFF000000u | static_cast<uint32_t>(30 * column + 10) << 16 |
         static_cast<uint32_t>(40 * row + 15) << 8 |
         static_cast<uint32_t>((column * 7 + row * 13) % 256);
}

RgbImage blocks(int width, int height) {
  auto image = RgbImage::allocate(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->row(y)[x] = blockColour(x * 8 / width, y * 6 / height);
  }
  return std::move(*image);
}

RgbImage filled(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  auto image = RgbImage::allocate(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->row(y)[x] = colour(x, y);
  }
  return std::move(*image);
}

TEST(CoverScalerTest, FillsTheTargetProportionallyWithACentredCrop) {
  const struct {
    const char* name;
    int width, height, coverWidth, coverHeight;
  } kCases[] = {
      {"wider picture: sides cut", 2000, 1000, 1920, 1080},
      {"taller picture: top and bottom cut", 1000, 2000, 1920, 1080},
      {"small picture enlarged", 640, 480, 1920, 1080},
      {"large picture reduced by whole factors first", 7000, 3000, 1280, 1024},
      {"same shape, smaller", 3840, 2160, 1920, 1080},
      {"same size", 1920, 1080, 1920, 1080},
      {"one axis equal, the other cut", 2500, 1080, 1920, 1080},
      // pixman takes no side of 32768 or more: only the sampled window goes to it.
      {"panorama wider than pixman's coordinates", 34000, 500, 700, 400},
      {"tall strip past them", 300, 33000, 250, 200},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto scaled = scaleToCover(blocks(c.width, c.height), c.coverWidth, c.coverHeight);
    ASSERT_TRUE(scaled.ok()) << scaled.message();
    ASSERT_EQ(scaled->width, c.coverWidth);
    ASSERT_EQ(scaled->height, c.coverHeight);
    // Where each target pixel should come from: one scale for both axes,
    // the overflow split evenly.
    const double scale = std::max(static_cast<double>(c.coverWidth) / c.width,
                                  static_cast<double>(c.coverHeight) / c.height);
    const double left = (c.width * scale - c.coverWidth) / 2;
    const double top = (c.height * scale - c.coverHeight) / 2;
    const double blockWidth = c.width * scale / 8, blockHeight = c.height * scale / 6;
    int checked = 0;
    for (int y = 0; y < c.coverHeight; y += 7) {
      for (int x = 0; x < c.coverWidth; x += 7) {
        const double u = (x + 0.5 + left) / blockWidth, v = (y + 0.5 + top) / blockHeight;
        // Pixels within a few source pixels of a block edge mix two colours.
        const double margin = 3.0 + 3.0 * scale;
        if (std::abs(u - std::round(u)) * blockWidth < margin ||
            std::abs(v - std::round(v)) * blockHeight < margin) {
          continue;
        }
        const uint32_t want = blockColour(static_cast<int>(u), static_cast<int>(v));
        ASSERT_TRUE(nearColour(scaled->at(x, y), want, 1))
            << "at " << x << "," << y << ": " << colourText(scaled->at(x, y)) << ", want "
            << colourText(want);
        ++checked;
      }
    }
    EXPECT_GT(checked, c.coverWidth * c.coverHeight / 49 / 2);
    // The corners come from the picture, never from a band.
    for (const auto& [x, y] : {std::pair{0, 0},
                               {c.coverWidth - 1, 0},
                               {0, c.coverHeight - 1},
                               {c.coverWidth - 1, c.coverHeight - 1}}) {
      EXPECT_NE(scaled->at(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    }
  }
}

TEST(CoverScalerTest, ReducesByAveragingAndEnlargesSmoothly) {
  // Reducing one-pixel checks by 2, 3 or 4 gives mid grey, not a pattern.
  for (const int factor : {2, 3, 4}) {
    SCOPED_TRACE(factor);
    auto scaled =
        scaleToCover(filled(240 * factor, 120 * factor,
                            [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; }),
                     240, 120);
    ASSERT_TRUE(scaled.ok()) << scaled.message();
    for (int x = 0; x < 240; x += 5) {
      ASSERT_TRUE(nearColour(scaled->at(x, 60), 0xFF808080, factor % 2 ? 30 : 1))
          << x << ": " << colourText(scaled->at(x, 60));
    }
  }
  // A black-white edge enlarged 8 times passes through greys instead of
  // jumping at once.
  auto enlarged = scaleToCover(
      filled(10, 10, [](int x, int) { return x < 5 ? 0xFF000000u : 0xFFFFFFFFu; }), 80, 80);
  ASSERT_TRUE(enlarged.ok());
  int greys = 0;
  for (int x = 0; x < 80; ++x) {
    const uint32_t level = enlarged->at(x, 40) & 0xFF;
    if (level > 20 && level < 235) ++greys;
    if (x > 0) {
      EXPECT_GE(level, enlarged->at(x - 1, 40) & 0xFF);
    }
  }
  EXPECT_GE(greys, 4);
}

// The covering picture lands on the area, cut where the area leaves the
// canvas; nothing outside the area changes.
TEST(CoverScalerTest, DrawsTheCoverOnItsAreaCutAtTheCanvasEdges) {
  constexpr uint32_t kUntouched = 0xFF5A5A5A;
  const struct {
    const char* name;
    PixelRect area;
  } kCases[] = {
      {"inside", {10, 8, 50, 30}},
      {"over the top-left corner", {-20, -12, 60, 40}},
      {"over the bottom-right corner", {70, 40, 60, 40}},
      {"beside the canvas", {120, 0, 30, 30}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RgbImage canvas = filled(100, 60, [](int, int) { return kUntouched; });
    ASSERT_TRUE(drawCovering(canvas, blocks(300, 200), c.area).ok());
    auto cover = scaleToCover(blocks(300, 200), c.area.width, c.area.height);
    ASSERT_TRUE(cover.ok());
    int drawn = 0;
    for (int y = 0; y < canvas.height; ++y) {
      for (int x = 0; x < canvas.width; ++x) {
        const bool inArea = x >= c.area.x && x < c.area.x + c.area.width && y >= c.area.y &&
                            y < c.area.y + c.area.height;
        const uint32_t want = inArea ? cover->at(x - c.area.x, y - c.area.y) : kUntouched;
        ASSERT_EQ(canvas.at(x, y), want) << x << "," << y;
        drawn += inArea;
      }
    }
    const PixelRect shown = intersection(c.area, {0, 0, 100, 60});
    EXPECT_EQ(drawn, shown.width * shown.height);
  }
  RgbImage canvas = filled(10, 10, [](int, int) { return kUntouched; });
  EXPECT_FALSE(drawCovering(canvas, blocks(30, 20), {0, 0, 0, 5}).ok());
}

TEST(RowCollectorTest, AveragesBlocksAndDropsTheRest) {
  // 7 x 5 by 3: two columns and one row of blocks; the last column and the
  // last two rows fill no block.
  auto collector = RowCollector::create(7, 5, 3, false);
  ASSERT_TRUE(collector.has_value());
  for (int y = 0; y < 5; ++y) {
    uint32_t* row = collector->row();
    for (int x = 0; x < 7; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(10 * (x + y)) << 16;
    collector->commit();
  }
  EXPECT_TRUE(collector->complete());
  const RgbImage image = collector->take();
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 1);
  EXPECT_EQ(image.at(0, 0), 0xFF140000u);  // mean of 10 * (x + y) over x, y in 0..2: 20
  EXPECT_EQ(image.at(1, 0), 0xFF320000u);  // x in 3..5: 50
}

TEST(RowCollectorTest, FlattensAlphaOverBlack) {
  auto collector = RowCollector::create(2, 1, 1, true);
  ASSERT_TRUE(collector.has_value());
  collector->row()[0] = 0x80FF8040;
  collector->row()[1] = 0x00FFFFFF;
  collector->commit();
  const RgbImage image = collector->take();
  EXPECT_EQ(image.at(0, 0), 0xFF804020u);
  EXPECT_EQ(image.at(1, 0), 0xFF000000u);
}

}  // namespace

}  // namespace mureval
