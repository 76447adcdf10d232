#include "platform/linux/desktop/gsettings/shown_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::TempDir;
using platform_test::writeFile;

// A slide show as the desktops ship them: one static slide whose file comes
// in several sizes.
constexpr char kSizedSlideShow[] = R"(<?xml version="1.0"?>
<background>
  <static>
    <duration>8640000.0</duration>
    <file>
      <size width="1080" height="2160">/themes/1080x2160.svg</size>
      <size width="1280" height="1024">/themes/1280x1024.svg</size>
      <size width="1920" height="1080">/themes/1920x1080.svg</size>
      <size width="2520" height="1080">/themes/2520x1080.svg</size>
    </file>
  </static>
</background>
)";

// Morning A for 100 s, A turning into B over 50 s, then B for 100 s, from
// 2024-03-10 07:00:00 local time, over and over.
constexpr char kTimedSlideShow[] = R"(<background>
  <starttime><year>2024</year><month>3</month><day>10</day>
    <hour>7</hour><minute>00</minute><second>00</second></starttime>
  <static><duration>100</duration><file>/day/a.png</file></static>
  <transition type="overlay"><duration>50</duration>
    <from>/day/a.png</from><to>/day/b.png</to></transition>
  <static><duration>100</duration><file>b.png</file></static>
</background>
)";

std::time_t sevenOClock() {
  std::tm t{};
  t.tm_year = 2024 - 1900, t.tm_mon = 2, t.tm_mday = 10, t.tm_hour = 7, t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(SlideShownOnTest, GivesTheVariantForTheMonitorsShape) {
  TempDir dir;
  const std::string show = dir / "background.xml";
  writeFile(show, kSizedSlideShow);
  const struct {
    int width, height;
    const char* want;
  } kCases[] = {
      {1920, 1080, "/themes/1920x1080.svg"},
      {1280, 1024, "/themes/1280x1024.svg"},
      {1366, 768, "/themes/1920x1080.svg"},   // 16:9 and covered by the 1920x1080
      {1280, 800, "/themes/1920x1080.svg"},   // 16:10: of those that cover it, the nearest shape
      {3440, 1440, "/themes/2520x1080.svg"},  // nothing covers it: the nearest shape of all
      {1080, 1920, "/themes/1080x2160.svg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(slideShownOn(show, c.width, c.height, 0), c.want);
  }
}

TEST(SlideShownOnTest, FollowsTheSlidesFromTheStartTimeAndRepeats) {
  TempDir dir;
  const std::string show = dir / "timed.xml";
  writeFile(show, kTimedSlideShow);
  const std::string b = dir / "b.png";  // named relative to the slide show
  const struct {
    long seconds;  // after the start time
    std::string want;
  } kCases[] = {
      {0, "/day/a.png"},    {99, "/day/a.png"},  {124, "/day/a.png"},  // first half of the fade
      {126, "/day/b.png"},  {249, b},            {250, "/day/a.png"},  // again from the start
      {250 * 40 + 130, "/day/b.png"}, {-1, b},   // before the start: the last slide of a round
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(slideShownOn(show, 1920, 1080, sevenOClock() + c.seconds), c.want);
  }
}

TEST(SlideShownOnTest, AnythingButAReadableSlideShowIsThePictureItself) {
  TempDir dir;
  writeFile(dir / "broken.xml", "<background><static><file>/a.png</file></static>");
  writeFile(dir / "empty.xml", "<background></background>");
  writeFile(dir / "picture.png", "");
  for (const std::string& path : {dir / "broken.xml", dir / "empty.xml", dir / "missing.xml",
                                  dir / "picture.png"}) {
    EXPECT_EQ(slideShownOn(path, 1920, 1080, 0), path);
  }
}

constexpr uint32_t kRed = 0xFFC81E1E, kBlue = 0xFF1E3CE6;

// Left half red, right half blue, 40x20.
constexpr char kHalvesSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)"
    R"(<rect width="20" height="20" fill="#c81e1e"/>)"
    R"(<rect x="20" width="20" height="20" fill="#1e3ce6"/></svg>)";

TEST(DecodeShownPictureTest, ReadsWhatTheDesktopsOwnLoaderReads) {
  TempDir dir;
  writeFile(dir / "halves.svg", kHalvesSvg);
  writeFile(dir / "show.xml", "<background><static><duration>60</duration><file>" +
                                  dir / "halves.svg" + "</file></static></background>");
  for (const std::string& path : {dir / "halves.svg", dir / "show.xml"}) {
    SCOPED_TRACE(path);
    Result<RgbImage> image = decodeShownPicture(path, 1920, 1080, 1920, 1080);
    ASSERT_TRUE(image.ok()) << image.message();
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 20);
    EXPECT_EQ(image->at(5, 10) | 0xFF000000u, kRed);
    EXPECT_EQ(image->at(35, 10) | 0xFF000000u, kBlue);
  }
}

TEST(DecodeShownPictureTest, RefusesWhatIsTooLargeOrUnreadable) {
  TempDir dir;
  // 144 million pixels: over the most decoded, refused before it is loaded.
  // (Not a side over 65535: gdk-pixbuf 2.44's glycin loaders take their
  // whole 60 s limit to report that size.)
  writeFile(dir / "large.svg",
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="12000" height="12000"/>)");
  writeFile(dir / "text.txt", "no picture at all");
  // A PNG's signature on a damaged body stays with the PNG reader.
  writeFile(dir / "damaged.png", std::string("\x89PNG\r\n\x1A\n", 8) + "garbage");
  for (const char* name : {"large.svg", "text.txt", "damaged.png", "missing.svg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeShownPicture(dir / name, 1920, 1080, 1920, 1080).ok());
  }
  // A slide show's picture in a format of our own decoders.
  ASSERT_TRUE(writePng(dir / "red.png", paint(8, 8, [](int, int) { return kRed; })));
  writeFile(dir / "show.xml", "<background><static><duration>60</duration><file>" +
                                  dir / "red.png" + "</file></static></background>");
  Result<RgbImage> image = decodeShownPicture(dir / "show.xml", 1920, 1080, 1920, 1080);
  ASSERT_TRUE(image.ok()) << image.message();
  EXPECT_EQ(image->at(4, 4) | 0xFF000000u, kRed);
}

}  // namespace

}  // namespace mureval
