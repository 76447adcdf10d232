// The KDE backend against the real Plasma: kwin_x11, kactivitymanagerd and
// plasmashell on Xorg with two outputs, two activities. What the desktops
// hold is read back through evaluateScript, what they show as pixels.

#include <gtest/gtest.h>

#include <memory>
#include <gio/gio.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "platform/linux/desktop/desktop_backends.h"
#include "tests/platform/linux/desktop/real/real_desktop_suite.h"
#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

// Per desktop: "<lastScreen or screen> <activity> <Image> <FillMode>".
constexpr char kDumpScript[] = R"(
var all = desktops();
for (var i = 0; i < all.length; ++i) {
  var d = all[i];
  d.currentConfigGroup = [];
  var screen = d.screen >= 0 ? d.screen : d.readConfig('lastScreen', -1);
  var activity = d.readConfig('activityId', '');
  d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];
  print(screen + ' ' + activity + ' ' + d.readConfig('Image', '-') + ' ' +
        d.readConfig('FillMode', '-') + '\n');
}
)";

class PlasmaSessionTest : public RealDesktopSuite<PlasmaSessionTest> {
 protected:
  static void SetUpTestSuite() {
    startSession({{"XDG_CURRENT_DESKTOP", "KDE"},
                  {"KDE_FULL_SESSION", "true"},
                  {"KDE_SESSION_VERSION", "5"},
                  {"QT_QPA_PLATFORM", "xcb"},
                  {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    if (HasFatalFailure()) return;
    session_->start({"/usr/bin/kwin_x11"}, "kwin.log");
    session_->start({"/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"}, "kamd.log");
    session_->start({"/usr/bin/plasmashell", "--no-respawn"}, "plasmashell.log");
    const std::string late =
        waitForStartup("plasmashell", "answer with two screens",
                       [] { return evaluate("print(screenCount)") == "2"; }, 60s);
    ASSERT_TRUE(late.empty()) << late << "\n"
                              << platform_test::readFile(dir_->path() + "/plasmashell.log");
    ASSERT_TRUE(writeBandsPicture(dir_->path() + "/bands.png"));
    // A second activity, shown once so that it has its desktops, then the first again.
    first_ = activities("CurrentActivity", "()");
    second_ = activities("AddActivity", "('Second',)");
    ASSERT_FALSE(first_.empty());
    ASSERT_FALSE(second_.empty());
    switchTo(second_);
    switchTo(first_);
  }

  static std::string evaluate(const std::string& script) {
    return callBus(session_->busAddress(), "org.kde.plasmashell", "/PlasmaShell",
                   "org.kde.PlasmaShell", "evaluateScript",
                   "(" + std::string(stringLiteral(script)) + ",)")
        .value_or("(no answer)");
  }
  static std::string stringLiteral(const std::string& text);

  static std::string activities(const std::string& method, const std::string& arguments) {
    return callBus(session_->busAddress(), "org.kde.ActivityManager",
                   "/ActivityManager/Activities", "org.kde.ActivityManager.Activities", method,
                   arguments)
        .value_or("");
  }
  // Makes `id` current and waits until Plasma says so.
  static void switchTo(const std::string& id) {
    activities("SetCurrentActivity", "('" + id + "',)");
    const auto limit = scaledWait(10s);
    EXPECT_TRUE(waitUntil([&] { return evaluate("print(currentActivity())") == id; }, limit))
        << outsideCause("plasmashell", "say activity " + id + " was current", limit);
    // The desktops of the activity are made and painted after the switch.
    std::this_thread::sleep_for(1500ms);
  }

  std::unique_ptr<DesktopPictureService> desktop() { return makeDesktopBackend(DesktopKind::kKde, session_->lookup()); }

  static std::string first_, second_;
};

std::string PlasmaSessionTest::first_, PlasmaSessionTest::second_;

std::string PlasmaSessionTest::stringLiteral(const std::string& text) {
  GVariant* value = g_variant_ref_sink(g_variant_new_string(text.c_str()));
  gchar* printed = g_variant_print(value, FALSE);
  std::string literal = printed;
  g_free(printed);
  g_variant_unref(value);
  return literal;
}

TEST_F(PlasmaSessionTest, TheLastScreenChangesInEveryActivityAndTheFirstKeepsItsPicture) {
  const std::vector<Spot> left = bandsSpots(0, 0), right = bandsSpots(1920, 0);
  const std::vector<Colour> leftBefore = measure(display(), left);
  const auto service = desktop();
  // plasmashell tells each screen's geometry: screen 0 (primary) on the left.
  const std::vector<Screen> screens = service->screens();
  ASSERT_EQ(screens, (std::vector<Screen>{{"0", 0, 0, 1920, 1080, true},
                                          {"1", 1920, 0, 1920, 1080}}));
  const std::string path = dir_->path() + "/bands.png";
  const Status status = service->setDesktopImageURL(fileURLWithPath(path), screens.back(), DesktopImageOptions{});
  ASSERT_TRUE(status.ok()) << status.message();

  double seconds = 0;
  EXPECT_EQ(waitForSpots(display(), right, scaledWait(15s), &seconds), "") << "current activity";
  std::printf("current activity: the last screen repainted after %.2f s\n", seconds);
  EXPECT_EQ(unchanged(leftBefore, measure(display(), left)), "");

  // Every desktop of the last screen holds it, in both activities, whether
  // Plasma lists its screen or only remembers it.
  std::istringstream lines(evaluate(kDumpScript));
  std::set<std::string> activitiesSet;
  for (std::string screen, activity, image, fillMode; lines >> screen >> activity >> image >> fillMode;) {
    SCOPED_TRACE(screen + " " + activity);
    if (screen == "1") {
      EXPECT_EQ(image, fileURLWithPath(path).uri);
      EXPECT_EQ(fillMode, "2");
      activitiesSet.insert(activity);
    } else {
      EXPECT_NE(image, fileURLWithPath(path).uri);
    }
  }
  EXPECT_EQ(activitiesSet, (std::set<std::string>{first_, second_}));

  switchTo(second_);
  EXPECT_EQ(waitForSpots(display(), right, scaledWait(15s)), "")
      << "the other activity, after switching";
  switchTo(first_);
}

// A phone's photo: stored sideways, with the orientation in its EXIF tag.
TEST_F(PlasmaSessionTest, APhotoWithAnOrientationTagShowsUpright) {
  const std::string stored = dir_->path() + "/sideways.jpg", tagged = dir_->path() + "/tagged.jpg";
  // Stored 400x200, red left, blue right; tag 6 turns it a quarter clockwise.
  ASSERT_TRUE(writeJpeg(stored, paint(400, 200, [](int x, int) {
                          return x < 200 ? 0xFFFF0000u : 0xFF0000FFu;
                        })));
  ASSERT_TRUE(writeWithOrientation(stored, tagged, 6));
  const Status status = desktop()->setDesktopImageURL(fileURLWithPath(tagged), Screen{"1"},
                                                   DesktopImageOptions{});
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(waitForColour(display(), {2400, 100, 960, 200}, 0xFF0000, scaledWait(15s)))
      << "red on top";
  EXPECT_TRUE(waitForColour(display(), {2400, 780, 960, 200}, 0x0000FF, scaledWait(5s)))
      << "blue below";
}

// A whole run of the agent, its picture from a loopback server.
TEST_F(PlasmaSessionTest, AWholeAgentRunPaintsTheLastScreen) {
  EXPECT_EQ(agentRunPaintsTheLastMonitor(*session_, dir_->path(), 0x14C828), "");
}

// plasmashell decodes the file itself (and shows black for a text after its
// next restart): the run refuses it first, and neither screen changes.
TEST_F(PlasmaSessionTest, AWholeAgentRunOfATextChangesNoScreen) {
  const std::string before = evaluate(kDumpScript);
  EXPECT_EQ(agentRunOfTextChangesNothing(*session_, dir_->path()), "");
  EXPECT_EQ(evaluate(kDumpScript), before);  // nothing that shows after a restart either
}

}  // namespace

}  // namespace mureval
