// The LXQt backend against the real pcmanfm-qt --desktop (as an LXQt session
// starts it) on Xorg with two outputs: one picture, filled and cropped on
// every monitor, set while it runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/linux/desktop/desktop_backends.h"
#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

TEST(PcmanfmQtSessionTest, EveryMonitorShowsThePictureFilledAndCropped) {
  platform_test::TempDir dir;
  XorgDummy xorg(dir.path());
  ASSERT_FALSE(xorg.display().empty()) << xorg.log();
  RealSession session(dir.path(), xorg.display(),
                      {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_FALSE(session.busAddress().empty()) << session.failure();
  const auto service = makeDesktopBackend(DesktopKind::kLxqt, session.lookup());
  EXPECT_FALSE(service->readiness().ready) << "before pcmanfm-qt runs";
  session.start({"/usr/bin/pcmanfm-qt", "--desktop", "--profile=lxqt"}, "pcmanfm-qt.log");
  const std::string late = waitForStartup(
      "pcmanfm-qt", "show its desktop", [&] { return service->readiness().ready; }, 30s);
  ASSERT_TRUE(late.empty()) << late << "\n" << platform_test::readFile(dir / "pcmanfm-qt.log");
  std::this_thread::sleep_for(1500ms);  // its desktop window grows to the whole screen

  const std::string path = dir / "bands.png";
  ASSERT_TRUE(writeBandsPicture(path));
  const std::vector<Screen> screens = service->screens();
  ASSERT_EQ(screens.size(), 2u);
  const Status status =
      service->setDesktopImageURL(fileURLWithPath(path), screens.back(), DesktopImageOptions{});
  ASSERT_TRUE(status.ok()) << status.message();
  std::vector<Spot> both = bandsSpots(0, 0);
  for (const Spot& s : bandsSpots(1920, 0)) both.push_back(s);
  double seconds = 0;
  EXPECT_EQ(waitForSpots(xorg.display(), both, scaledWait(10s), &seconds), "")
      << platform_test::readFile(dir / "pcmanfm-qt.log");
  std::printf("pcmanfm-qt repainted both monitors after %.2f s\n", seconds);
}

}  // namespace

}  // namespace mureval
