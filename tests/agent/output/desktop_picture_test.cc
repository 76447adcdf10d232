/*
 * Checks that applying a picture makes one desktop call and writes one log entry, whose wording
 * and destination depend on the call's status. A fake platform supplies the screens and the status
 * and records calls, console text and files. The log destinations are process-wide variables, so
 * the fixture's base resets them before each test. Entries are compared byte for byte, including
 * the line feed that only console output has at its end.
 */
#include <gtest/gtest.h>

#include "agent/output/output.h"
#include "platform/fake/fake_platform_services.h"
#include "tests/agent/log_destinations_reset.h"

namespace mureval {

namespace {

constexpr char kStamp[] = "\n[1970-01-01 00:00:00.000] ";  // the fake clock's epoch

class ApplyDesktopPictureTest : public ConsoleLogsTest {
 protected:
  FakePlatformServices platform_;
};

// Two screens are listed to tell the last from the first; with a single screen, either choice
// would pass.
TEST_F(ApplyDesktopPictureTest, SetsTheLastScreenAndWritesTheSuccessEntry) {
  const Screen menuBar{"DP-1", 0, 0, 2560, 1440};
  const Screen second{"HDMI-1", 2560, 0, 1920, 1080};
  platform_.screenList = {menuBar, second};
  EXPECT_TRUE(applyDesktopPicture(platform_, "/pics/bing_daily20240305_130509.jpg",
                                  "Bing Daily Image"));
  EXPECT_EQ(platform_.desktopServicesMade, 1);
  ASSERT_EQ(platform_.desktopCalls.size(), 1u);
  const auto& call = platform_.desktopCalls[0];
  EXPECT_EQ(call.screen, second);
  EXPECT_EQ(call.url.path, "/pics/bing_daily20240305_130509.jpg");
  // The same location is passed both as a plain path and as a file URI, and the two must agree.
  EXPECT_EQ(call.url.uri, "file:///pics/bing_daily20240305_130509.jpg");
  EXPECT_TRUE(call.options.allowClipping);
  EXPECT_EQ(call.options.scaling, 3);
  EXPECT_EQ(platform_.standardOutput,
            std::string(kStamp) +
                "Downloaded and updated wallpaper (Bing Daily Image): "
                "/pics/bing_daily20240305_130509.jpg\n");
  EXPECT_EQ(platform_.standardError, "");
}

// The error value alone decides between the two entries; the service's own
// message is never written. With no screens the call is made all the same.
TEST_F(ApplyDesktopPictureTest, WritesExactlyOneEntryChosenByTheError) {
  // Each row expects text in one stream and nothing in the other, so an entry sent to the wrong
  // stream, or to both, fails.
  const struct {
    const char* name;
    std::vector<Screen> screens;
    Status status;
    const char* sourceName;
    const char* path;
    bool wantOk;
    std::string wantOut, wantErr;
  } kCases[] = {
      {"error", {Screen{"a"}}, Status::Error("secret detail"), "Reddit", "/pics/cat.png", false, "",
       std::string(kStamp) + "Error setting wallpaper (Reddit) to /pics/cat.png\n"},
      {"no screens, error", {}, Status::Error("no screen"), "Other ...", "/p/c", false, "",
       std::string(kStamp) + "Error setting wallpaper (Other ...) to /p/c\n"},
      {"no screens, no error", {}, Status::Ok(), "Other ...", "/p/c", true,
       std::string(kStamp) + "Downloaded and updated wallpaper (Other ...): /p/c\n", ""},
      {"percent in path", {Screen{"a"}}, Status::Ok(), "bing", "/p/100%@%d.jpg", true,
       std::string(kStamp) + "Downloaded and updated wallpaper (bing): /p/100%@%d.jpg\n", ""},
      {"double slash kept", {Screen{"a"}}, Status::Error("x"), "bing", "/p//c.jpg", false, "",
       std::string(kStamp) + "Error setting wallpaper (bing) to /p//c.jpg\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new platform per row keeps recorded calls and output from adding up, so the count of one
    // holds for each row.
    FakePlatformServices platform;
    platform.screenList = c.screens;
    platform.desktopStatus = c.status;
    EXPECT_EQ(applyDesktopPicture(platform, c.path, c.sourceName), c.wantOk);
    // Stops here when nothing was recorded, since the next line indexes the first call.
    ASSERT_EQ(platform.desktopCalls.size(), 1u);
    // An empty screen list must arrive as an absent screen, not as a skipped call.
    EXPECT_EQ(platform.desktopCalls[0].screen.has_value(), !c.screens.empty());
    EXPECT_EQ(platform.standardOutput, c.wantOut);
    EXPECT_EQ(platform.standardError, c.wantErr);
  }
}

TEST_F(ApplyDesktopPictureTest, EntriesGoToTheirLogFiles) {
  // Without the folder the appends would fail unnoticed and both entries would be lost.
  platform_.addFolder("/logs");
  logFileName = "/logs/out.log";
  errorLogFileName = "/logs/err.log";
  EXPECT_TRUE(applyDesktopPicture(platform_, "/p/a.jpg", "Reddit"));
  // Only the status changes between the two calls, so it alone moves the second entry to the error
  // file.
  platform_.desktopStatus = Status::Error("x");
  EXPECT_FALSE(applyDesktopPicture(platform_, "/p/b.jpg", "Reddit"));
  const auto text = [&](const char* path) {
    const auto bytes = platform_.fileBytes(path);
    // The marker tells a file that was never created from one that is empty.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
  };
  // A file entry starts with a line feed but has none at the end, unlike the console entries
  // above.
  EXPECT_EQ(text("/logs/out.log"),
            std::string(kStamp) + "Downloaded and updated wallpaper (Reddit): /p/a.jpg");
  EXPECT_EQ(text("/logs/err.log"), std::string(kStamp) + "Error setting wallpaper (Reddit) to /p/b.jpg");
  EXPECT_EQ(platform_.standardOutput + platform_.standardError, "");
}

}  // namespace

}  // namespace mureval
