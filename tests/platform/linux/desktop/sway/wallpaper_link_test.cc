#include "platform/linux/desktop/sway/wallpaper_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/platform/linux/platform_test_support.h"
#include "tests/platform/linux/desktop/environment_lookup.h"

namespace mureval {

namespace {

using platform_test::TempDir;

using desktop_test::lookupIn;

std::string linkTarget(const std::string& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

std::vector<std::string> entriesOf(const std::string& folder) {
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
  const std::string first = dir / "my walls/it's $(x).png";
  const std::string second = dir / "my walls/next.JPG";

  const Result<std::string> made = linkWallpaper(folder, "DP-1", first);
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(*made, folder + "/wallpaper-DP-1.png");
  EXPECT_EQ(linkTarget(*made), first);
  EXPECT_EQ(platform_test::modeOf(folder), 0700);

  const Result<std::string> replaced = linkWallpaper(folder, "DP-1", dir / "my walls/other.png");
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  EXPECT_EQ(*replaced, *made);
  EXPECT_EQ(linkTarget(*made), dir / "my walls/other.png");
  EXPECT_EQ(linkWallpaper(folder, "DP-1", second).valueOr(""), folder + "/wallpaper-DP-1.JPG");
  EXPECT_EQ(entriesOf(folder).size(), 2u);  // no temporary link left behind
}

TEST(LinkWallpaperTest, OnlyAPlainExtensionIsKept) {
  TempDir dir;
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
    const Result<std::string> link = linkWallpaper(dir.path(), "HEADLESS-1", c.image);
    ASSERT_TRUE(link.ok()) << link.message();
    EXPECT_EQ(*link, dir / c.wantName);
    EXPECT_EQ(linkTarget(*link), c.image);
  }
}

TEST(LinkWallpaperTest, AFolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  platform_test::writeFile(dir / "file", "x");
  const Result<std::string> link = linkWallpaper(dir / "file/mureval", "DP-1", "/p/a.png");
  EXPECT_FALSE(link.ok());
  EXPECT_FALSE(link.message().empty());
}

}  // namespace

}  // namespace mureval
