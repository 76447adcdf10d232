/*
 * Checks the record that remembers which picture each monitor shows inside a spanned composite.
 * Most tests start from sample(), whose values are chosen to strain the text format: it is written
 * to text and parsed back, damaged in several ways, searched by connector name, and saved to and
 * loaded from a file. Hand-written lines cover what formatting would not produce, such as the
 * shorter lines of earlier runs. Layout comparison uses a small record of its own.
 */
#include "platform/linux/desktop/gsettings/monitor_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/platform/linux/image/test_images.h"

namespace mureval {

namespace {

// The path of the first monitor holds a tab, a line break and a backslash, the characters that
// separate or escape fields in the text. The second has neither name nor picture but a two-colour
// shading. The size encloses the monitors: 1280 + 1920 = 3200 wide and 200 + 1024 = 1224 high.
MonitorRecord sample() {
  MonitorRecord record;
  record.composite = "/home/u/.cache/mureval/spanned-1.jpg";
  record.width = 3200;
  record.height = 1224;
  record.monitors = {
      {{"DP-1", 0, 200, 1280, 1024},
       {"/pics/with\ttab and\nline \\ end.png", PictureMode::kScaled, 0x023c88}},
      {{"", 1280, 0, 1920, 1080},
       {"", PictureMode::kNone, 0xffffff, Shading::kHorizontal, 0x5789ca}},
      {{"HDMI 2", 1280, 0, 1920, 1080}, {"/pics/new.jpg", PictureMode::kZoom, 0}},
  };
  return record;
}

TEST(MonitorRecordTest, TextRoundTripsEveryField) {
  const MonitorRecord record = sample();
  const auto parsed = parseMonitorRecord(formatMonitorRecord(record));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, record);
}

TEST(MonitorRecordTest, RefusesTextThatIsNotAWholeRecord) {
  // The cut and the changed header are made from this valid text, so only the damage itself can be
  // the reason for the refusal.
  const std::string good = formatMonitorRecord(sample());
  // A monitor line has 9 tab-separated fields, or 11 with the shading and its second colour.
  // "shading without its colour" has 10 and must be refused, not filled up with a default.
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 5)},
      {"other header", "mureval spanned desktop 2" + good.substr(good.find('\n'))},
      {"size not a number", "mureval spanned desktop 1\ncomposite\t/a\nsize\tx\t1\n"},
      {"bad escape", "mureval spanned desktop 1\ncomposite\t/a\\q\nsize\t1\t1\n"},
      {"short monitor line", "mureval spanned desktop 1\ncomposite\t/a\nsize\t1\t1\nmonitor\t0\n"},
      {"bad colour",
       "mureval spanned desktop 1\ncomposite\t/a\nsize\t1\t1\nmonitor\t0\t0\t1\t1\tA\tzoom\tzz\t/p\n"},
      {"unknown shading", "mureval spanned desktop 1\ncomposite\t/a\nsize\t1\t1\n"
                          "monitor\t0\t0\t1\t1\tA\tzoom\t000000\t/p\tdiagonal\t000000\n"},
      {"shading without its colour", "mureval spanned desktop 1\ncomposite\t/a\nsize\t1\t1\n"
                                     "monitor\t0\t0\t1\t1\tA\tzoom\t000000\t/p\tsolid\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(parseMonitorRecord(c.text).has_value()) << c.name;
  }
  // A line of earlier runs, without shading and second colour: a solid fill.
  const auto earlier = parseMonitorRecord(
      "mureval spanned desktop 1\ncomposite\t/a\nsize\t1\t1\n"
      "monitor\t0\t0\t1\t1\tA\tscaled\t023c88\t/p\n");
  ASSERT_TRUE(earlier.has_value());
  EXPECT_EQ(earlier->monitors.at(0).picture,
            (MonitorPicture{"/p", PictureMode::kScaled, 0x023c88, Shading::kSolid, 0}));
}

TEST(MonitorRecordTest, FindsMonitorsByConnectorAndComparesLayouts) {
  MonitorRecord record = sample();
  EXPECT_EQ(record.pictureOf("DP-1")->mode, PictureMode::kScaled);
  EXPECT_FALSE(record.pictureOf("").has_value());  // unnamed monitors cannot be found again
  EXPECT_FALSE(record.pictureOf("DP-9").has_value());
  record.monitors.push_back(record.monitors[0]);
  EXPECT_FALSE(record.pictureOf("DP-1").has_value());  // named twice: ambiguous

  // The size 3840 x 1080 is that of two monitors side by side. Moving B down by 8 pixels, or
  // listing the same two rectangles in the other order, must count as another layout.
  MonitorRecord two;
  two.width = 3840;
  two.height = 1080;
  two.monitors = {{{"A", 0, 0, 1920, 1080}, {}}, {{"B", 1920, 0, 1920, 1080}, {}}};
  const auto same = spannedLayoutOf({{"A", 0, 0, 1920, 1080}, {"B", 1920, 0, 1920, 1080}}, "x");
  const auto moved = spannedLayoutOf({{"A", 0, 0, 1920, 1080}, {"B", 1920, 8, 1920, 1080}}, "x");
  const auto swapped = spannedLayoutOf({{"B", 1920, 0, 1920, 1080}, {"A", 0, 0, 1920, 1080}}, "x");
  EXPECT_TRUE(two.hasLayout(*same));
  EXPECT_FALSE(two.hasLayout(*moved));
  EXPECT_FALSE(two.hasLayout(*swapped));  // another target
}

TEST(MonitorRecordTest, PicturesModesFromTheDesktopsNicks) {
  const std::map<std::string, PictureMode> kNicks = {
      {"zoom", PictureMode::kZoom},         {"scaled", PictureMode::kScaled},
      {"stretched", PictureMode::kStretched}, {"centered", PictureMode::kCentered},
      {"spanned", PictureMode::kSpanned},   {"none", PictureMode::kNone},
      {"wallpaper", PictureMode::kWallpaper}, {"", PictureMode::kZoom}};
  for (const auto& [nick, mode] : kNicks) EXPECT_EQ(pictureModeFromNick(nick), mode) << nick;
}

TEST(MonitorRecordTest, SavedUnderTheStateFolderAndLoadedBack) {
  TempFolder folder;
  const std::map<std::string, std::string> env = {{"XDG_STATE_HOME", folder.file("state")},
                                                  {"HOME", "/home/u"}};
  // Stands in for the process environment, so the test does not depend on the variables of the
  // machine. A name that is not in the map counts as unset.
  const EnvironmentLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  const auto path = monitorRecordPath(lookup);
  // XDG_STATE_HOME wins when both variables are set; with HOME alone the path falls back to
  // .local/state below it.
  ASSERT_EQ(path, folder.file("state") + "/mureval/spanned-desktop");
  EXPECT_EQ(monitorRecordPath([](const std::string& n) -> std::optional<std::string> {
              return n == "HOME" ? std::optional<std::string>("/home/u") : std::nullopt;
            }),
            "/home/u/.local/state/mureval/spanned-desktop");
  // A record that does not exist yet is reported as an error, not as an empty record.
  EXPECT_FALSE(loadMonitorRecord(*path).ok());
  // Nothing has created the folder mureval before this, so saving has to make it, and open it to
  // the owner only, as checked below.
  ASSERT_TRUE(saveMonitorRecord(*path, sample()).ok());
  const auto loaded = loadMonitorRecord(*path);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(*loaded, sample());
  EXPECT_EQ(std::filesystem::status(folder.file("state") + "/mureval").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Nothing but the record is left in its folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(folder.file("state") + "/mureval")) {
    ++entries;
  }
  // A temporary file left over from the save would make this 2.
  EXPECT_EQ(entries, 1);
}

}  // namespace

}  // namespace mureval
