#include "platform/linux/image/spanned_composite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cmath>
#include <tuple>

#include "platform/linux/image/composite_jpeg.h"
#include "platform/linux/image/image_decoder.h"
#include "tests/platform/linux/image/test_images.h"

namespace mureval {

namespace {

constexpr uint32_t kRed = 0xFFDC141E, kBlue = 0xFF1E3CE6, kGreen = 0xFF14C828,
                   kYellow = 0xFFF0DC14, kColour = 0xFF023C88;

// Left half red, right half blue.
TestPicture halves(int width, int height) {
  return paint(width, height, [=](int x, int) { return x < width / 2 ? kRed : kBlue; });
}

// `from` moved `step` of `steps` towards `to`, channel by channel.
uint32_t between(uint32_t from, uint32_t to, int step, int steps) {
  uint32_t colour = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const double a = from >> shift & 0xFF, b = to >> shift & 0xFF;
    colour |= uint32_t(std::lround(a + (b - a) * step / (steps - 1))) << shift;
  }
  return colour;
}

RgbImage blank(int width, int height) {
  auto image = RgbImage::allocate(width, height);
  std::fill_n(image->pixels.get(), size_t(width) * height, 0xFF000000u);
  return std::move(*image);
}

RgbImage decode(const std::string& path) {
  Result<RgbImage> decoded = decodeImageFile(path, 1 << 15, 1 << 15);
  EXPECT_TRUE(decoded.ok()) << decoded.message();
  return decoded.ok() ? std::move(*decoded) : blank(1, 1);
}

class SpannedCompositeTest : public testing::Test {
 protected:
  SpannedCompositeTest() {
    writePng(folder_.file("halves.png"), halves(200, 100));
    writePng(folder_.file("small.png"), halves(40, 20));
    writePng(folder_.file("tile.png"), halves(30, 20));
    // Red, blue over green, yellow; the left 15 columns, the top 12 rows.
    writePng(folder_.file("quarters.png"), paint(31, 25, [](int x, int y) {
               return y < 12 ? (x < 15 ? kRed : kBlue) : (x < 15 ? kGreen : kYellow);
             }));
    writePng(folder_.file("green.png"), paint(300, 200, [](int, int) { return kGreen; }));
    writeJpeg(folder_.file("yellow.jpg"), paint(400, 300, [](int, int) { return kYellow; }));
  }
  TempFolder folder_;
};

TEST_F(SpannedCompositeTest, DrawsEachModeAsTheDesktopShowsIt) {
  // A monitor of 100x100 at (200, 0) in a box of 300x100.
  const PixelRect monitor{200, 0, 100, 100};
  const struct {
    const char* name;
    std::string picture;
    PictureMode mode;
    bool stretches;
    // The colour at (monitor x + dx, dy) for each probe.
    std::vector<std::tuple<int, int, uint32_t>> probes;
    // The fill: kColour, or a gradient from it to kYellow.
    Shading shading = Shading::kSolid;
  } kCases[] = {
      {"zoom: covered, sides cut", "halves.png", PictureMode::kZoom, true,
       {{10, 5, kRed}, {40, 95, kRed}, {60, 5, kBlue}, {90, 95, kBlue}}},
      {"scaled: fitted, colour above and below", "halves.png", PictureMode::kScaled, true,
       {{10, 10, kColour}, {10, 40, kRed}, {90, 60, kBlue}, {90, 90, kColour}}},
      {"stretched: the whole picture", "halves.png", PictureMode::kStretched, true,
       {{5, 5, kRed}, {45, 95, kRed}, {55, 5, kBlue}, {95, 95, kBlue}}},
      {"centered, larger: its middle", "halves.png", PictureMode::kCentered, true,
       {{5, 5, kRed}, {45, 95, kRed}, {55, 5, kBlue}, {95, 95, kBlue}}},
      {"centered, smaller: colour around", "small.png", PictureMode::kCentered, true,
       {{10, 50, kColour}, {35, 45, kRed}, {65, 55, kBlue}, {50, 20, kColour}}},
      {"spanned, GNOME: the box's last third of the stretched picture", "halves.png",
       PictureMode::kSpanned, true, {{5, 5, kBlue}, {95, 95, kBlue}}},
      {"spanned, MATE: fitted into the box, centred", "halves.png", PictureMode::kSpanned,
       false, {{5, 5, kBlue}, {45, 95, kBlue}, {55, 5, kColour}, {95, 95, kColour}}},
      {"none: only the colour", "halves.png", PictureMode::kNone, true, {{50, 50, kColour}}},
      // 200 = 6 x 30 + 20: the monitor starts two thirds into a tile.
      {"wallpaper, MATE: unscaled tiles laid from the box's corner", "tile.png",
       PictureMode::kWallpaper, false,
       {{2, 5, kBlue}, {12, 50, kRed}, {22, 95, kRed}, {27, 5, kBlue}, {42, 41, kRed}}},
      // A tile centred on the box has its corner at (134, 37), 134.5 and 37.5
      // cut: the monitor starts at the tile's column 4 and row 13.
      {"wallpaper, GNOME, gradient: unscaled tiles laid from one centred on the box",
       "quarters.png", PictureMode::kWallpaper, true,
       {{0, 0, kGreen}, {10, 11, kGreen}, {11, 12, kBlue}, {27, 23, kRed}, {26, 24, kYellow}},
       Shading::kVertical},
      // One tile over the monitor: column 4 + 0.31 (x + 0.5), row 13 + 0.25 (y + 0.5).
      {"wallpaper, GNOME, solid: that pattern stretched, one tile over the monitor",
       "quarters.png", PictureMode::kWallpaper, true,
       {{5, 2, kGreen}, {60, 40, kYellow}, {95, 50, kRed}, {60, 90, kBlue}}},
      {"none, vertical: from the monitor's top to its bottom", "halves.png", PictureMode::kNone,
       true, {{50, 0, kColour}, {50, 40, between(kColour, kYellow, 40, 100)},
              {50, 99, kYellow}}, Shading::kVertical},
      // At row 50 the ramp from row 25 to row 75 is 0.51 of the way.
      {"none, GNOME's vertical: the gradient over the middle half", "halves.png",
       PictureMode::kNone, true,
       {{50, 0, kColour}, {50, 20, kColour}, {50, 50, between(kColour, kYellow, 51, 101)},
        {50, 80, kYellow}}, Shading::kVerticalMiddle},
      {"scaled, horizontal: the gradient beside the picture", "halves.png",
       PictureMode::kScaled, true,
       {{0, 10, kColour}, {60, 10, between(kColour, kYellow, 60, 100)}, {99, 90, kYellow},
        {10, 40, kRed}}, Shading::kHorizontal},
      {"spanned, MATE, horizontal: one gradient over the whole box", "halves.png",
       PictureMode::kSpanned, false,
       {{5, 5, kBlue}, {55, 5, between(kColour, kYellow, 255, 300)}, {99, 50, kYellow}},
       Shading::kHorizontal},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RgbImage canvas = blank(300, 100);
    const MonitorPicture picture{folder_.file(c.picture), c.mode, kColour & 0xFFFFFF, c.shading,
                                 kYellow & 0xFFFFFF};
    ASSERT_TRUE(drawMonitorPicture(canvas, monitor, picture, 300, 100, c.stretches).ok());
    for (const auto& [dx, dy, want] : c.probes) {
      EXPECT_TRUE(nearColour(canvas.at(200 + dx, dy), want, 2))
          << dx << "," << dy << ": " << colourText(canvas.at(200 + dx, dy));
    }
    EXPECT_EQ(canvas.at(199, 50), 0xFF000000u) << "drawn outside the monitor";
  }
  // A missing picture shows the colour and says why.
  RgbImage canvas = blank(300, 100);
  EXPECT_FALSE(
      drawMonitorPicture(canvas, monitor, {folder_.file("gone.png"), PictureMode::kZoom, 0x023c88},
                         300, 100, true)
          .ok());
  EXPECT_EQ(canvas.at(250, 50), kColour);
}

// Two monitors side by side: the first keeps what it shows, the second gets
// the new picture. `leftWidth` decides whether their edge is on the grid.
struct Layout {
  PixelRect left, right;
  int width, height;
};
Layout sideBySide(int leftWidth) {
  return {{0, 0, leftWidth, 96}, {leftWidth, 0, 160, 96}, leftWidth + 160, 96};
}

CompositeRequest request(const Layout& l, const std::string& leftPicture, bool keep,
                         const std::string& newPicture, const std::string& previous) {
  CompositeRequest r;
  r.width = l.width;
  r.height = l.height;
  r.parts = {{"L", l.left, {leftPicture, PictureMode::kZoom, 0x023c88}, keep, false},
             {"R", l.right, {newPicture, PictureMode::kZoom, 0}, false, true}};
  r.previous = previous;
  return r;
}

// The largest difference of a colour channel between two pictures in `rect`.
int maxDifference(const RgbImage& a, const RgbImage& b, const PixelRect& rect) {
  int most = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(int(a.at(x, y) >> shift & 0xFF) -
                                       int(b.at(x, y) >> shift & 0xFF)));
      }
    }
  }
  return most;
}


TEST_F(SpannedCompositeTest, KeepsTheOtherMonitorRunAfterRun) {
  for (const int leftWidth : {128, 130}) {  // on the coding grid, and off it
    SCOPED_TRACE(leftWidth);
    const Layout l = sideBySide(leftWidth);
    const std::string first = folder_.file("c1.jpg");
    ASSERT_TRUE(writeSpannedComposite(
                    request(l, folder_.file("halves.png"), false, folder_.file("green.png"), ""),
                    first)
                    .ok());
    const RgbImage one = decode(first);
    ASSERT_EQ(one.width, l.width);
    ASSERT_EQ(one.height, l.height);
    EXPECT_TRUE(nearColour(one.at(10, 50), kRed, 12)) << colourText(one.at(10, 50));
    EXPECT_TRUE(nearColour(one.at(leftWidth - 10, 50), kBlue, 12));
    EXPECT_TRUE(nearColour(one.at(leftWidth + 80, 50), kGreen, 12));
    // The pixels on either side of the seam keep their own monitor's colour.
    EXPECT_TRUE(nearColour(one.at(leftWidth - 1, 50), kBlue, 12))
        << colourText(one.at(leftWidth - 1, 50));
    EXPECT_TRUE(nearColour(one.at(leftWidth, 50), kGreen, 12))
        << colourText(one.at(leftWidth, 50));

    // Four more runs, each keeping the left monitor and changing the right one.
    std::string previous = first;
    for (int run = 2; run <= 5; ++run) {
      const std::string next = folder_.file("c" + std::to_string(run) + ".jpg");
      const std::string picture = folder_.file(run % 2 == 0 ? "yellow.jpg" : "green.png");
      ASSERT_TRUE(writeSpannedComposite(request(l, "", true, picture, previous), next).ok());
      previous = next;
    }
    const RgbImage five = decode(previous);
    EXPECT_TRUE(nearColour(five.at(leftWidth + 80, 50), kGreen, 12));
    // The kept monitor's coded blocks were carried over: it is unchanged bit
    // for bit, but for the blocks it shares with the new one off the grid,
    // which are coded again each run.
    const PixelRect inner{0, 0, leftWidth / kCompositeUnit * kCompositeUnit, 96};
    EXPECT_EQ(maxDifference(one, five, inner), 0);
  }
}

TEST_F(SpannedCompositeTest, WithoutThePreviousCompositeTheKeptMonitorShowsItsOwnPicture) {
  const Layout l = sideBySide(128);
  CompositeRequest r = request(l, folder_.file("yellow.jpg"), true, folder_.file("green.png"),
                               folder_.file("never-written.jpg"));
  ASSERT_TRUE(writeSpannedComposite(r, folder_.file("out.jpg")).ok());
  const RgbImage out = decode(folder_.file("out.jpg"));
  EXPECT_TRUE(nearColour(out.at(50, 50), kYellow, 12)) << colourText(out.at(50, 50));

  // A previous composite of another size is not taken either.
  writeJpeg(folder_.file("other-size.jpg"), halves(100, 96));
  r.previous = folder_.file("other-size.jpg");
  ASSERT_TRUE(writeSpannedComposite(r, folder_.file("out2.jpg")).ok());
  EXPECT_TRUE(nearColour(decode(folder_.file("out2.jpg")).at(50, 50), kYellow, 12));
}

TEST_F(SpannedCompositeTest, AnUnreadableNewPictureFailsTheComposite) {
  std::ofstream(folder_.file("broken.jpg")) << "not a picture";
  const Layout l = sideBySide(128);
  const Status status = writeSpannedComposite(
      request(l, folder_.file("halves.png"), false, folder_.file("broken.jpg"), ""),
      folder_.file("out.jpg"));
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(std::filesystem::exists(folder_.file("out.jpg")));
  // The other monitors' pictures may be missing: they show their colour.
  ASSERT_TRUE(writeSpannedComposite(
                  request(l, folder_.file("gone.png"), false, folder_.file("green.png"), ""),
                  folder_.file("out.jpg"))
                  .ok());
  EXPECT_TRUE(nearColour(decode(folder_.file("out.jpg")).at(50, 50), kColour, 12));
}

TEST(CompositeGridTest, GrowsRectanglesToTheCodingGrid) {
  const struct {
    PixelRect rect;
    int width, height;
    PixelRect want;
  } kCases[] = {
      {{0, 0, 1920, 1080}, 3840, 1080, {0, 0, 1920, 1080}},  // the bottom edge is the picture's
      {{0, 0, 1920, 1050}, 3200, 1224, {0, 0, 1920, 1056}},  // grown down into the gap
      {{1920, 0, 1280, 1024}, 3200, 1080, {1920, 0, 1280, 1024}},  // on the grid
      {{1366, 0, 1920, 1080}, 3286, 1080, {1360, 0, 1926, 1080}},  // grown, cut at the edge
      {{0, 204, 1280, 1000}, 3200, 1224, {0, 200, 1280, 1008}},
  };
  for (const auto& c : kCases) {
    const PixelRect got = toCodingGrid(c.rect, c.width, c.height);
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height),
              std::tie(c.want.x, c.want.y, c.want.width, c.want.height))
        << c.rect.x << "," << c.rect.y;
  }
}

}  // namespace

}  // namespace mureval
