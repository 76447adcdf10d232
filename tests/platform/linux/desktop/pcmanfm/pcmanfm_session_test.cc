// The LXDE backend against the real pcmanfm --desktop on Xorg with two
// outputs. While it runs, pcmanfm changes the picture of its first
// (leftmost) monitor only; the other keeps its own.

#include <gtest/gtest.h>

#include <cstdio>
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

// Shares one Xorg and one running pcmanfm among its cases, so a picture set by one case is still
// on screen when the next begins; each case therefore measures or sets its own starting state.
class PcmanfmSessionTest : public RealDesktopSuite<PcmanfmSessionTest> {
 protected:
  static void SetUpTestSuite() {
    startSession({{"XDG_CURRENT_DESKTOP", "LXDE"}});
    // An ASSERT inside startSession returns from that function only; without this check a null or
    // unusable session_ would be used below.
    if (HasFatalFailure()) return;
    session_->start({"/usr/bin/pcmanfm", "--desktop"}, "pcmanfm.log");
    // pcmanfm writes each monitor's settings once it has made its desktops.
    const std::string last =
        session_->home() + "/.config/pcmanfm/default/desktop-items-1.conf";
    // The settings file of the second monitor is awaited, and must have content, not merely exist.
    const std::string late =
        waitForStartup("pcmanfm", "write its monitors' settings",
                       [&] { return !platform_test::readFile(last).empty(); }, 30s);
    ASSERT_TRUE(late.empty()) << late << "\n"
                              << platform_test::readFile(dir_->path() + "/pcmanfm.log");
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(writeBandsPicture(dir_->path() + "/bands.png"));
  }

  // Each call makes a fresh backend from the session's own variables, so no state of a backend
  // passes between cases.
  std::unique_ptr<DesktopPictureService> desktop() {
    return makeDesktopBackend(DesktopKind::kLxde, session_->lookup());
  }

};


TEST_F(PcmanfmSessionTest, ItsFirstMonitorShowsThePictureFilledAndCropped) {
  const auto service = desktop();
  const DesktopReadiness readiness = service->readiness();
  EXPECT_TRUE(readiness.ready) << readiness.problem;
  const std::vector<Screen> screens = service->screens();
  // Xorg has two outputs, yet the backend offers just the first, so screens.back() here means the
  // left monitor.
  ASSERT_EQ(screens, (std::vector<Screen>{{"DUMMY0", 0, 0, 1920, 1080, true}}));
  const std::vector<Spot> right = bandsSpots(1920, 0);
  // Taken before the picture is set, as the reference for the check that the right monitor,
  // starting at x = 1920, keeps its look.
  const std::vector<Colour> rightBefore = measure(display(), right);
  const Status status = service->setDesktopImageURL(fileURLWithPath(dir_->path() + "/bands.png"),
                                                    screens.back(), DesktopImageOptions{});
  ASSERT_TRUE(status.ok()) << status.message();
  double seconds = 0;
  EXPECT_EQ(waitForSpots(display(), bandsSpots(0, 0), scaledWait(10s), &seconds), "");
  std::printf("pcmanfm repainted its first monitor after %.2f s\n", seconds);
  EXPECT_EQ(unchanged(rightBefore, measure(display(), right)), "");
}

// The picture is decoded when it is readied and shown from those pixels
// only when asked; bytes that do not decode are refused at once.
TEST_F(PcmanfmSessionTest, APreparedPictureShowsOnlyWhenShown) {
  const std::string green = dir_->path() + "/green.png";
  // A plain green start differs from the bands, so that the moment of change can be told whatever
  // the earlier case left.
  ASSERT_TRUE(writePng(green, paint(64, 64, [](int, int) { return 0xFF00FF00u; })));
  const auto service = desktop();
  const Screen first = service->screens().back();
  ASSERT_TRUE(service->setDesktopImageURL(fileURLWithPath(green), first, {}).ok());
  ASSERT_TRUE(waitForColour(display(), {200, 200, 1500, 600}, 0x00FF00, scaledWait(10s)));

  // Four bytes that begin like a GIF but hold no image, so decoding has to fail.
  EXPECT_FALSE(service->prepare(Bytes{'G', 'I', 'F', '8'}, first, {}).ok());
  const std::string bands = platform_test::readFile(dir_->path() + "/bands.png");
  auto pending = service->prepare(Bytes(bands.begin(), bands.end()), first, {});
  ASSERT_TRUE(pending.ok()) << pending.message();
  // Gives a repaint wrongly made by prepare() time to reach the screen before the colour is
  // checked again.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(waitForColour(display(), {200, 200, 1500, 600}, 0x00FF00, 1s)) << "before show";
  // The pixels readied are shown, whatever the file now holds.
  const Status shown = pending.value()->show(fileURLWithPath(green));
  ASSERT_TRUE(shown.ok()) << shown.message();
  EXPECT_EQ(waitForSpots(display(), bandsSpots(0, 0), scaledWait(10s)), "");
}

// Builds its own Xorg and session instead of the suite's, because there pcmanfm already runs.
// Setting a picture must then fail with a message, not start the program.
TEST(PcmanfmAbsentTest, WithoutARunningPcmanfmNothingIsStarted) {
  platform_test::TempDir dir;
  XorgDummy xorg(dir.path());
  ASSERT_FALSE(xorg.display().empty()) << xorg.log();
  RealSession session(dir.path(), xorg.display(), {{"XDG_CURRENT_DESKTOP", "LXDE"}});
  const std::string path = dir / "bands.png";
  ASSERT_TRUE(writeBandsPicture(path));
  const auto service = makeDesktopBackend(DesktopKind::kLxde, session.lookup());
  EXPECT_FALSE(service->readiness().ready);
  const Status status =
      service->setDesktopImageURL(fileURLWithPath(path), Screen{"DUMMY0", 0, 0, 1920, 1080}, {});
  EXPECT_EQ(status.message(), "pcmanfm does not run the desktop");
}

}  // namespace

}  // namespace mureval
