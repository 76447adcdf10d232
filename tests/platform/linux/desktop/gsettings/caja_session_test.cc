// The MATE backend against the real caja drawing the desktop on Xorg with
// two outputs. MATE draws one picture over every monitor; the backend spans a
// composite so that only the last monitor shows the new picture, filled and
// cropped, and the first keeps what it showed. The desktop step runs as its
// own program, so GIO sees the session's environment.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

// The spots of the second monitor but its left edge: the picture there meets
// the first monitor's in the spanned composite, and the JPEG decoder's
// smooth chroma upsampling blends the two colours over the seam's pixels.
std::vector<Spot> secondMonitor() {
  std::vector<Spot> spots;
  for (const Spot& s : bandsSpots(1920, 0)) {
    if (std::string(s.what) != "left edge") spots.push_back(s);
  }
  return spots;
}

TEST(CajaSessionTest, OnlyTheLastMonitorShowsThePictureFilledAndCropped) {
  platform_test::TempDir dir;
  XorgDummy xorg(dir.path());
  ASSERT_FALSE(xorg.display().empty()) << xorg.log();
  RealSession session(dir.path(), xorg.display(),
                      {{"XDG_CURRENT_DESKTOP", "MATE"}, {"GSETTINGS_BACKEND", "dconf"}});
  ASSERT_FALSE(session.busAddress().empty()) << session.failure();
  // The desktop icons (computer, home, trash) would sit on the first monitor.
  for (const char* key : {"computer-icon-visible", "home-icon-visible", "trash-icon-visible",
                          "volumes-visible", "network-icon-visible"}) {
    ASSERT_EQ(session.run({"/usr/bin/gsettings", "set", "org.mate.caja.desktop", key, "false"}).first,
              0);
  }
  session.start({"/usr/bin/caja", "-n", "--force-desktop"}, "caja.log");

  const std::string path = dir / "bands.png";
  ASSERT_TRUE(writeBandsPicture(path));
  // The first monitor shows a picture of the user's before the run: a
  // cyan one, filled and cropped by MATE itself.
  const std::string cyan = dir / "cyan.png";
  ASSERT_TRUE(writePng(cyan, paint(640, 480, [](int, int) { return 0x00FFFFu; })));
  ASSERT_EQ(session.run({"/usr/bin/gsettings", "set", "org.mate.background", "picture-options",
                         "zoom"}).first, 0);
  ASSERT_EQ(session.run({"/usr/bin/gsettings", "set", "org.mate.background", "picture-filename",
                         cyan}).first, 0);
  std::vector<Spot> first = bandsSpots(0, 0);
  for (Spot& s : first) s.rgb = 0x00FFFF;
  const std::string late = waitForStartup(
      "caja", "show the user's picture on the first monitor",
      [&] { return waitForSpots(xorg.display(), first, 0s, nullptr).empty(); }, 20s);
  ASSERT_TRUE(late.empty()) << late << "\n"
                            << waitForSpots(xorg.display(), first, 0s, nullptr)
                            << platform_test::readFile(dir / "caja.log");
  const auto [status, output] = session.run({MUREVAL_SET_DESKTOP_PATH, path});
  ASSERT_EQ(status, 0) << output;
  double seconds = 0;
  EXPECT_EQ(waitForSpots(xorg.display(), secondMonitor(), scaledWait(20s), &seconds), "")
      << platform_test::readFile(dir / "caja.log");
  std::printf("caja showed the picture on the last monitor %.2f s after it was set\n", seconds);
  EXPECT_EQ(waitForSpots(xorg.display(), first, 0s, nullptr), "");
}

}  // namespace

}  // namespace mureval
