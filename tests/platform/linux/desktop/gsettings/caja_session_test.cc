// The MATE backend against the real caja drawing the desktop on Xorg with
// two outputs. MATE shows one picture on every monitor: both must show it
// filled and cropped. The desktop step runs as its own program, so GIO sees
// the session's environment.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

TEST(CajaSessionTest, BothMonitorsShowThePictureFilledAndCropped) {
  platform_test::TempDir dir;
  XorgDummy xorg(dir.path());
  ASSERT_FALSE(xorg.display().empty()) << xorg.log();
  RealSession session(dir.path(), xorg.display(),
                      {{"XDG_CURRENT_DESKTOP", "MATE"}, {"GSETTINGS_BACKEND", "dconf"}});
  ASSERT_FALSE(session.busAddress().empty());
  // The desktop icons (computer, home, trash) would sit on the first monitor.
  for (const char* key : {"computer-icon-visible", "home-icon-visible", "trash-icon-visible",
                          "volumes-visible", "network-icon-visible"}) {
    ASSERT_EQ(session.run({"/usr/bin/gsettings", "set", "org.mate.caja.desktop", key, "false"}).first,
              0);
  }
  session.start({"/usr/bin/caja", "-n", "--force-desktop"}, "caja.log");

  const std::string path = dir / "bands.png";
  ASSERT_TRUE(writeBandsPicture(path));
  const auto [status, output] = session.run({MUREVAL_SET_DESKTOP_PATH, path});
  ASSERT_EQ(status, 0) << output;
  std::vector<Spot> both = bandsSpots(0, 0);
  for (const Spot& s : bandsSpots(1920, 0)) both.push_back(s);
  double seconds = 0;
  EXPECT_EQ(waitForSpots(xorg.display(), both, 20s, &seconds), "")
      << platform_test::readFile(dir / "caja.log");
  std::printf("caja showed the picture on both monitors %.2f s after it was set\n", seconds);
}

}  // namespace

}  // namespace mureval
