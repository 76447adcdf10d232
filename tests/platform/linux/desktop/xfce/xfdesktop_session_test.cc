// The XFCE backend against the real xfwm4 and xfdesktop on Xorg with two
// outputs: what both monitors show, on more than one workspace, without
// restarting xfdesktop.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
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

// The second output's picture on workspace 0. Its appearance also tells the suite's setup that
// xfdesktop has come up.
constexpr char kLastImage[] = "/backdrop/screen0/monitorDUMMY1/workspace0/last-image";

class XfdesktopSessionTest : public RealDesktopSuite<XfdesktopSessionTest> {
 protected:
  static void SetUpTestSuite() {
    startSession({{"XDG_CURRENT_DESKTOP", "XFCE"}});
    if (HasFatalFailure()) return;
    // Both monitors start with a known picture, and the tests begin once
    // xfdesktop shows it on both. Its own default differs between releases
    // (Debian 13 brings desktop-base's), and no property tells when it is
    // drawn: 4.18 wrote each monitor's once it had its windows, 4.20 writes none.
    const std::string start = dir_->path() + "/start.png";
    ASSERT_TRUE(writePng(start, paint(64, 64, [](int, int) { return 0xFF2050D0u; })));
    for (const char* monitor : {"DUMMY0", "DUMMY1"}) {
      const std::string folder =
          std::string("/backdrop/screen0/monitor") + monitor + "/workspace0";
      ASSERT_EQ(query({"-p", folder + "/last-image", "-n", "-t", "string", "-s", start}).first, 0);
      ASSERT_EQ(query({"-p", folder + "/image-style", "-n", "-t", "int", "-s", "5"}).first, 0);
    }
    session_->start({"/usr/bin/xfwm4", "--compositor=off"}, "xfwm4.log");
    session_->start({"/usr/bin/xfdesktop"}, "xfdesktop.log");
    const std::string late = waitForStartup(
        "xfdesktop", "show its start picture on both monitors",
        [] {
          for (const Area& area : {Area{200, 200, 1500, 600}, Area{2100, 200, 1500, 600}}) {
            const std::optional<Colour> seen = averageColour(display(), area);
            if (!seen || !near(*seen, 0x2050D0)) return false;
          }
          return true;
        },
        30s);
    ASSERT_TRUE(late.empty()) << late << "\n"
                              << platform_test::readFile(dir_->path() + "/xfdesktop.log");
    ASSERT_TRUE(writeBandsPicture(dir_->path() + "/bands.png"));
    ASSERT_TRUE(writePng(dir_->path() + "/green.png",
                         paint(64, 64, [](int, int) { return 0xFF00FF00u; })));
  }

  // Gives the exit status, which is 0 when a property that was asked for exists, and the raw
  // output, which still ends in a newline.
  static std::pair<int, std::string> query(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/xfconf-query", "-c", "xfce4-desktop"});
    return session_->run(args);
  }
  std::unique_ptr<DesktopPictureService> desktop() { return makeDesktopBackend(DesktopKind::kXfce, session_->lookup()); }

  void setOnLastScreen(const std::string& path) {
    const auto service = desktop();
    const std::vector<Screen> screens = service->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens.back().name, "DUMMY1");
    const Status status = service->setDesktopImageURL(fileURLWithPath(path), screens.back(), DesktopImageOptions{});
    ASSERT_TRUE(status.ok()) << status.message();
  }

};


// xfdesktop's own default: one picture for every workspace, workspace 0's.
TEST_F(XfdesktopSessionTest, TheLastMonitorChangesOnEveryWorkspaceByDefault) {
  ASSERT_NE(query({"-p", "/backdrop/single-workspace-mode"}).first, 0) << "the mode is set";
  const std::vector<Spot> left = bandsSpots(0, 0), right = bandsSpots(1920, 0);
  const std::vector<Colour> leftBefore = measure(display(), left);
  setOnLastScreen(dir_->path() + "/bands.png");
  double seconds = 0;
  EXPECT_EQ(waitForSpots(display(), right, scaledWait(10s), &seconds), "");
  std::printf("xfdesktop repainted the last monitor after %.2f s\n", seconds);
  EXPECT_EQ(unchanged(leftBefore, measure(display(), left)), "");
  // Only workspace 0 is what xfdesktop reads in that mode.
  EXPECT_EQ(query({"-p", kLastImage}).second, dir_->path() + "/bands.png\n");
  EXPECT_NE(query({"-p", "/backdrop/screen0/monitorDUMMY1/workspace1/last-image"}).second,
            dir_->path() + "/bands.png\n");
  ASSERT_TRUE(switchWorkspace(display(), 1));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(waitForSpots(display(), right, scaledWait(5s)), "") << "on workspace 1";
  EXPECT_EQ(unchanged(leftBefore, measure(display(), left)), "");
  ASSERT_TRUE(switchWorkspace(display(), 0));
}

TEST_F(XfdesktopSessionTest, WithOnePicturePerWorkspaceEachWorkspaceGetsIt) {
  ASSERT_EQ(query({"-p", "/backdrop/single-workspace-mode", "-n", "-t", "bool", "-s", "false"})
                .first,
            0);
  setOnLastScreen(dir_->path() + "/green.png");
  EXPECT_TRUE(waitForColour(display(), {2100, 200, 1500, 600}, 0x00FF00, scaledWait(10s)));
  ASSERT_TRUE(switchWorkspace(display(), 2));
  EXPECT_TRUE(waitForColour(display(), {2100, 200, 1500, 600}, 0x00FF00, scaledWait(10s)))
      << "workspace 2";
  EXPECT_FALSE(near(averageColour(display(), {200, 200, 1500, 600}).value_or(Colour{}), 0x00FF00));
  ASSERT_TRUE(switchWorkspace(display(), 0));
  ASSERT_EQ(query({"-p", "/backdrop/single-workspace-mode", "-r"}).first, 0);
}

TEST_F(XfdesktopSessionTest, APhotoWithAnOrientationTagShowsUpright) {
  const std::string stored = dir_->path() + "/sideways.jpg", tagged = dir_->path() + "/tagged.jpg";
  ASSERT_TRUE(writeJpeg(stored, paint(400, 200, [](int x, int) {
                          return x < 200 ? 0xFFFF0000u : 0xFF0000FFu;
                        })));
  ASSERT_TRUE(writeWithOrientation(stored, tagged, 6));
  setOnLastScreen(tagged);
  EXPECT_TRUE(waitForColour(display(), {2400, 100, 960, 200}, 0xFF0000, scaledWait(10s)))
      << "red on top";
  EXPECT_TRUE(waitForColour(display(), {2400, 780, 960, 200}, 0x0000FF, scaledWait(5s)))
      << "blue below";
}

// A whole run of the agent, its picture from a loopback server.
TEST_F(XfdesktopSessionTest, AWholeAgentRunPaintsTheLastMonitor) {
  // The helper returns a description of what went wrong, empty on success.
  EXPECT_EQ(agentRunPaintsTheLastMonitor(*session_, dir_->path(), 0x7828A0), "");
}

// xfdesktop decodes the file itself and would paint a solid colour for a
// text: the run refuses it first, and neither monitor changes.
TEST_F(XfdesktopSessionTest, AWholeAgentRunOfATextChangesNoMonitor) {
  const std::string before = query({"-p", kLastImage}).second;
  EXPECT_EQ(agentRunOfTextChangesNothing(*session_, dir_->path()), "");
  EXPECT_EQ(query({"-p", kLastImage}).second, before);
}

}  // namespace

}  // namespace mureval
