// The X11 backend on Xorg with the dummy driver and two real RandR outputs,
// no window manager: what each monitor shows when the root holds no picture
// of a setter, only its own colour or pattern, and after a monitor was added.

#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/desktop/desktop_backends.h"
#include "tests/platform/linux/desktop/real/real_desktop_suite.h"
#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

const Area kLeft{200, 200, 1500, 600};

class X11XorgSessionTest : public RealDesktopSuite<X11XorgSessionTest> {
 protected:
  static void SetUpTestSuite() {
    startSession({});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(writeBandsPicture(dir_->path() + "/bands.png"));
    ASSERT_TRUE(writePng(dir_->path() + "/green.png",
                         paint(64, 64, [](int, int) { return 0xFF00FF00u; })));
  }

  // Runs an X client of the session; true when it exited 0.
  static bool tool(std::vector<std::string> argv) { return session_->run(std::move(argv)).first == 0; }
  // As in a session where nothing has set a root picture yet.
  static void forgetRootPicture() {
    ASSERT_TRUE(tool({"/usr/bin/xprop", "-root", "-remove", "_XROOTPMAP_ID", "-remove",
                      "ESETROOT_PMAP_ID"}));
  }

  // Sets the picture on the last monitor as the agent does, and checks it shows.
  void setOnLast(const std::string& name, int monitorCount) {
    const auto service = makeDesktopBackend(DesktopKind::kX11, session_->lookup());
    const std::vector<Screen> screens = service->screens();
    ASSERT_EQ(screens.size(), static_cast<size_t>(monitorCount));
    const Status status = service->setDesktopImageURL(fileURLWithPath(dir_->path() + "/" + name),
                                                      screens.back(), DesktopImageOptions{});
    ASSERT_TRUE(status.ok()) << status.message();
  }

};


TEST_F(X11XorgSessionTest, ARootColourStaysOnTheOtherMonitor) {
  ASSERT_TRUE(tool({"/usr/bin/xsetroot", "-solid", "#336699"}));
  ASSERT_TRUE(waitForColour(display(), kLeft, 0x336699, scaledWait(5s)));
  setOnLast("bands.png", 2);
  EXPECT_EQ(waitForSpots(display(), bandsSpots(1920, 0), scaledWait(5s)), "");
  Colour seen;
  EXPECT_TRUE(waitForColour(display(), kLeft, 0x336699, 1s, &seen)) << colourText(seen);
}

TEST_F(X11XorgSessionTest, ARootPatternStaysOnTheOtherMonitor) {
  forgetRootPicture();
  ASSERT_TRUE(tool({"/usr/bin/xsetroot", "-mod", "5", "3", "-fg", "#FF8000", "-bg", "#0040C0"}));
  const std::vector<Spot> left = bandsSpots(0, 0);
  const std::vector<Colour> before = measure(display(), left);
  setOnLast("bands.png", 2);
  EXPECT_EQ(waitForSpots(display(), bandsSpots(1920, 0), scaledWait(5s)), "");
  EXPECT_EQ(unchanged(before, measure(display(), left)), "");
  EXPECT_FALSE(near(before[0], 0x000000)) << "the pattern is not black";
}

// A picture set while one monitor was on no longer fits the root once the
// second is added; its part on the first monitor must stay.
TEST_F(X11XorgSessionTest, AfterAMonitorIsAddedTheFirstKeepsItsPicture) {
  forgetRootPicture();
  ASSERT_TRUE(tool({"/usr/bin/xrandr", "--output", "DUMMY1", "--off"}));
  setOnLast("green.png", 1);
  ASSERT_TRUE(waitForColour(display(), kLeft, 0x00FF00, scaledWait(5s)));
  ASSERT_TRUE(tool({"/usr/bin/xrandr", "--output", "DUMMY1", "--mode", "1920x1080", "--right-of",
                    "DUMMY0"}));
  setOnLast("bands.png", 2);
  EXPECT_EQ(waitForSpots(display(), bandsSpots(1920, 0), scaledWait(5s)), "");
  Colour seen;
  EXPECT_TRUE(waitForColour(display(), kLeft, 0x00FF00, 1s, &seen)) << colourText(seen);
}

// A whole run of the agent, its picture from a loopback server, drawn
// beside the file's write and shown after it.
TEST_F(X11XorgSessionTest, AWholeAgentRunPaintsTheLastMonitor) {
  EXPECT_EQ(agentRunPaintsTheLastMonitor(*session_, dir_->path(), 0x7828A0), "");
}

}  // namespace

}  // namespace mureval
