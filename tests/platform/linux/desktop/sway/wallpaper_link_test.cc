/*
 * Checks how a picture gets a path plain enough to hand to sway. swayLinkFolder picks a folder
 * from the environment, linkWallpaper puts a link there named after the output, and swayPicture
 * either uses that link or, for a picture with a turning orientation tag, writes an upright PNG
 * copy instead. Link and copy share one naming scheme, so much of the testing is about one
 * replacing the other. No sway is needed; the files live in temporary folders.
 */
#include "platform/linux/desktop/sway/wallpaper_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "platform/linux/image/image_decoder.h"
#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::TempDir;

using desktop_test::lookupIn;

// The error_code form does not throw: a path that is absent or not a link gives an empty text, and
// the comparison in the test fails with both values shown.
std::string linkTarget(const std::string& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

std::vector<std::string> entriesOf(const std::string& folder) {
  // Names come in no fixed order, so callers count them or sort them first.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(SwayLinkFolderTest, FirstPlainCandidate) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    // The cache folder is tried first and the runtime folder second. A relative XDG_CACHE_HOME is
    // ignored in favour of HOME/.cache, but an absolute one with a bad character is not: with
    // "/c/$(x)" and HOME "/h" the answer is the runtime folder, not /h/.cache. No value when
    // neither is plain.
    std::optional<std::string> want;
  } kCases[] = {
      {"cache home", {{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}, "/c/mureval"},
      {"relative cache home", {{"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}}, "/h/.cache/mureval"},
      {"home only", {{"HOME", "/home/u"}}, "/home/u/.cache/mureval"},
      {"blank in home",
       {{"HOME", "/home/my user"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "/run/user/1000/mureval"},
      {"dollar in cache home",
       {{"XDG_CACHE_HOME", "/c/$(x)"}, {"HOME", "/h"}, {"XDG_RUNTIME_DIR", "/run/user/7"}},
       "/run/user/7/mureval"},
      {"nothing plain", {{"HOME", "/home/o'brien"}, {"XDG_RUNTIME_DIR", "/run/a b"}},
       std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(swayLinkFolder(lookupIn(c.environment)), c.want);
  }
}

TEST(LinkWallpaperTest, MakesTheFolderAndReplacesTheLink) {
  TempDir dir;
  const std::string folder = dir / "cache/mureval";
  // These pictures are never created: making a link does not need its target. The target may hold
  // blanks, quotes and a dollar, since only the link's own path must be plain.
  const std::string first = dir / "my walls/it's $(x).png";
  const std::string second = dir / "my walls/next.JPG";

  const Result<std::string> made = linkWallpaper(folder, "DP-1", first);
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(*made, folder + "/wallpaper-DP-1.png");
  EXPECT_EQ(linkTarget(*made), first);
  EXPECT_EQ(platform_test::modeOf(folder), 0700);

  const Result<std::string> replaced = linkWallpaper(folder, "DP-1", dir / "my walls/other.png");
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  // Same output and same extension give the same path, so the path alone does not tell that the
  // picture changed.
  EXPECT_EQ(*replaced, *made);
  EXPECT_EQ(linkTarget(*made), dir / "my walls/other.png");
  // The extension keeps its capitals and so makes a second name. linkWallpaper leaves the .png
  // link in place, hence two entries below; clearing the old one is up to swayPicture.
  EXPECT_EQ(linkWallpaper(folder, "DP-1", second).valueOr(""), folder + "/wallpaper-DP-1.JPG");
  EXPECT_EQ(entriesOf(folder).size(), 2u);  // no temporary link left behind
}

TEST(LinkWallpaperTest, OnlyAPlainExtensionIsKept) {
  TempDir dir;
  // An extension that is empty, too long or holds an odd character is dropped whole, not trimmed,
  // and the link is still made. The dot in "/p.d/noext" belongs to the folder and does not count.
  const struct {
    const char* image;
    const char* wantName;
  } kCases[] = {
      {"/p/a.jpeg", "wallpaper-HEADLESS-1.jpeg"},
      {"/p/bing_daily20240101_000000", "wallpaper-HEADLESS-1"},
      {"/p.d/noext", "wallpaper-HEADLESS-1"},
      {"/p/a.j$g", "wallpaper-HEADLESS-1"},
      {"/p/a.", "wallpaper-HEADLESS-1"},
      {"/p/a.averyverylongone", "wallpaper-HEADLESS-1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.image);
    // All rows share one folder, so the rows without an extension also replace each other's link.
    const Result<std::string> link = linkWallpaper(dir.path(), "HEADLESS-1", c.image);
    ASSERT_TRUE(link.ok()) << link.message();
    EXPECT_EQ(*link, dir / c.wantName);
    EXPECT_EQ(linkTarget(*link), c.image);
  }
}

TEST(LinkWallpaperTest, AFolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  // A plain file where a parent folder should be makes the creation fail even for root, which
  // permissions would not.
  platform_test::writeFile(dir / "file", "x");
  const Result<std::string> link = linkWallpaper(dir / "file/mureval", "DP-1", "/p/a.png");
  EXPECT_FALSE(link.ok());
  EXPECT_FALSE(link.message().empty());
}

TEST(SwayPictureTest, OnlyAPictureWithAnOrientationTagIsCopiedUpright) {
  TempDir dir;
  const std::string folder = dir / "cache/mureval";
  constexpr uint32_t R = 0xFFDC141E, G = 0xFF14C828, B = 0xFF1E3CE6, W = 0xFFFFFFFF;
  // Stored 400x200 in quarters, red green over blue white.
  const TestPicture stored = paint(400, 200, [&](int x, int y) {
    return y < 100 ? (x < 200 ? R : G) : (x < 200 ? B : W);
  });
  // Tag 6 turns the picture right: the stored left column, blue at the bottom and red at the top,
  // becomes the top row, giving B R over W G. Tag 8 turns it left and gives G W over R B. Tag 1
  // means already upright, so that picture is linked like one without a tag.
  const struct {
    const char* name;
    bool tiff;
    int orientation;  // 0: no tag
    // The upright quarters (top left, top right, bottom left, bottom right)
    // when copied; none when linked.
    std::optional<std::array<uint32_t, 4>> copied;
  } kCases[] = {
      {"plain.jpg", false, 0, std::nullopt},
      {"upright.jpg", false, 1, std::nullopt},
      {"plain.tif", true, 0, std::nullopt},
      {"phone.jpg", false, 6, std::array{B, R, W, G}},
      {"turned.tif", true, 8, std::array{G, W, R, B}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir / c.name;
    ASSERT_TRUE(c.tiff ? writeTiff(source, stored, false, {.orientation = c.orientation})
                       : writeJpeg(source, stored, JpegKind::kBaseline, 95, c.orientation));
    // A portrait output the upright picture fills exactly, at half its size.
    const Result<std::string> picture = swayPicture(folder, "DP-1", 100, 200, source);
    ASSERT_TRUE(picture.ok()) << picture.message();
    if (!c.copied) {
      // Making the link directly must give the same path. The "?" stands for a failure and matches
      // no real path.
      EXPECT_EQ(*picture, linkWallpaper(folder, "DP-1", source).valueOr("?"));
      EXPECT_EQ(linkTarget(*picture), source);
      EXPECT_FALSE(std::filesystem::exists(folder + "/wallpaper-DP-1.png"));
      continue;
    }
    // The copy is a PNG whatever the source was, here a JPEG or a TIFF.
    EXPECT_EQ(*picture, folder + "/wallpaper-DP-1.png");
    EXPECT_FALSE(std::filesystem::is_symlink(*picture));
    const Result<RgbImage> shown = decodeImageFile(*picture, 100, 200);
    ASSERT_TRUE(shown.ok()) << shown.message();
    ASSERT_EQ(shown->width, 100);
    ASSERT_EQ(shown->height, 200);
    // The centres of the four quarters, each 50x100, in the order of the expected colours.
    const int spots[4][2] = {{25, 50}, {75, 50}, {25, 150}, {75, 150}};
    for (int i = 0; i < 4; ++i) {
      const uint32_t seen = shown->at(spots[i][0], spots[i][1]);
      // JPEG compression and the scaling shift colours slightly, so an exact match would fail.
      EXPECT_TRUE(nearColour(seen, (*c.copied)[i], 12))
          << "quarter " << i << ": " << colourText(seen);
    }
  }
}

TEST(SwayPictureTest, TheCopyAndTheLinkOfAnOutputReplaceEachOther) {
  TempDir dir;
  const std::string folder = dir / "cache/mureval";
  const TestPicture picture = paint(40, 20, [](int x, int) { return x < 20 ? 0xFFFF0000u : 0xFF0000FFu; });
  const std::string plain = dir / "plain.png", tagged = dir / "tagged.jpg";
  ASSERT_TRUE(writePng(plain, picture));
  ASSERT_TRUE(writeJpeg(tagged, picture, JpegKind::kBaseline, 95, 6));
  // Kept to show later that the copy was not written through the link into the user's own picture.
  const std::string plainBytes = readBytes(plain);

  // The link of a PNG has the copy's name: the copy replaces the link, not
  // the picture it points at.
  ASSERT_EQ(swayPicture(folder, "DP-1", 20, 40, plain).valueOr(""), folder + "/wallpaper-DP-1.png");
  ASSERT_EQ(swayPicture(folder, "DP-1", 20, 40, tagged).valueOr(""), folder + "/wallpaper-DP-1.png");
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/wallpaper-DP-1.png"));
  EXPECT_EQ(readBytes(plain), plainBytes);
  // Another output's copy stays; this output's goes once it has a link again.
  ASSERT_TRUE(swayPicture(folder, "DP-2", 20, 40, tagged).ok());
  const std::string jpegLink = folder + "/wallpaper-DP-1.jpg";
  // Written again without a turning tag, so the same file now takes the link route, under a .jpg
  // name.
  ASSERT_TRUE(writeJpeg(tagged, picture));
  ASSERT_EQ(swayPicture(folder, "DP-1", 20, 40, tagged).valueOr(""), jpegLink);
  EXPECT_EQ(linkTarget(jpegLink), tagged);
  std::vector<std::string> entries = entriesOf(folder);
  std::sort(entries.begin(), entries.end());
  // The copy wallpaper-DP-1.png has to be gone, or the output would have two pictures; DP-2 keeps
  // its copy.
  EXPECT_EQ(entries, (std::vector<std::string>{"wallpaper-DP-1.jpg", "wallpaper-DP-2.png"}));
}

TEST(SwayPictureTest, APictureThatCannotBeDecodedIsAnError) {
  TempDir dir;
  const std::string tagged = dir / "tagged.jpg";
  // The uneven colours compress badly, so pixel data makes up most of the file and a cut at half
  // its length falls inside it.
  ASSERT_TRUE(writeJpeg(tagged, paint(400, 200, [](int x, int y) {
                          return 0xFF000000u | static_cast<uint32_t>(x * 7919 + y * 104729);
                        }),
                        JpegKind::kBaseline, 95, 6));
  // The tag and the tables are read, the pixels end halfway.
  const std::string bytes = readBytes(tagged);
  ASSERT_TRUE(writeBytes(tagged, bytes.substr(0, bytes.size() / 2)));
  // The tag must survive the cut. Without it the picture would be linked undecoded, and the call
  // would not meet the broken pixels.
  ASSERT_EQ(pictureOrientation(tagged), 6);
  const Result<std::string> picture = swayPicture(dir / "cache", "DP-1", 20, 40, tagged);
  EXPECT_FALSE(picture.ok());
  // A failed copy leaves nothing under the final name.
  EXPECT_FALSE(std::filesystem::exists(dir / "cache/wallpaper-DP-1.png"));
}

}  // namespace

}  // namespace mureval
