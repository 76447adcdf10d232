// The GNOME backend against the real gnome-shell (X11, on Xorg with two
// outputs, a private stand-in for the system bus and dconf on the session
// bus). GNOME draws one picture over every monitor; the backend spans a
// composite so that only the last monitor shows the new picture, filled and
// cropped, and the first keeps what it showed. The agent's desktop step runs
// as its own program, so GIO sees the session's environment.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

// The spots of a monitor below GNOME's top bar and its first notifications.
std::vector<Spot> belowTheBar(int x) {
  std::vector<Spot> spots;
  for (const Spot& s : bandsSpots(x, 0)) {
    if (s.area.y >= 150) spots.push_back(s);
  }
  return spots;
}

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

// GNOME 49 dropped the X11 session: gnome-shell 50 knows no --x11 (its
// headless Wayland session is tested in test_spanned_on_real_desktops.py).
bool shellHasX11() {
  ProgramOptions options;
  options.argv = {"/usr/bin/gnome-shell", "--help"};
  options.environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  SessionProcess shell(options);
  bool found = false;
  while (const auto line = shell.readLine(10s)) {
    found = found || line->find("--x11") != std::string::npos;
  }
  return found;
}

TEST(GnomeShellSessionTest, OnlyTheLastMonitorShowsThePictureFilledAndCropped) {
  if (!shellHasX11()) GTEST_SKIP() << "this gnome-shell runs only on Wayland";
  platform_test::TempDir dir;
  XorgDummy xorg(dir.path());
  ASSERT_FALSE(xorg.display().empty()) << xorg.log();
  RealSession session(dir.path(), xorg.display(),
                      {{"XDG_CURRENT_DESKTOP", "GNOME"},
                       {"XDG_SESSION_TYPE", "x11"},
                       {"GSETTINGS_BACKEND", "dconf"}},
                      /*systemBus=*/true);
  ASSERT_FALSE(session.busAddress().empty()) << session.failure();
  session.start({"/usr/bin/gnome-shell", "--x11", "--replace", "--sm-disable"}, "gnome-shell.log");
  // GNOME 43 opens the overview once it has started; it covers the picture.
  const std::string late = waitForStartup(
      "gnome-shell", "say it had started",
      [&] {
        return platform_test::readFile(dir / "gnome-shell.log").find("GNOME Shell started") !=
               std::string::npos;
      },
      60s);
  ASSERT_TRUE(late.empty()) << late << "\n" << platform_test::readFile(dir / "gnome-shell.log");
  const auto overview = [&](const std::string& method, const std::string& args) {
    return callBus(session.busAddress(), "org.gnome.Shell", "/org/gnome/Shell",
                   "org.freedesktop.DBus.Properties", method, args);
  };
  const auto closeLimit = scaledWait(20s);
  ASSERT_TRUE(waitUntil(
      [&] {
        (void)overview("Set", "('org.gnome.Shell', 'OverviewActive', <false>)");
        std::this_thread::sleep_for(300ms);
        return overview("Get", "('org.gnome.Shell', 'OverviewActive')") == "(<false>,)";
      },
      closeLimit))
      << outsideCause("gnome-shell", "close its overview when asked", closeLimit) << "\n"
      << platform_test::readFile(dir / "gnome-shell.log");
  std::this_thread::sleep_for(1s);  // the overview's closing animation

  const std::string path = dir / "bands.png";
  ASSERT_TRUE(writeBandsPicture(path));
  const std::vector<Spot> first = belowTheBar(0);
  const std::vector<Colour> before = measure(xorg.display(), first);
  const auto [status, output] = session.run({MUREVAL_SET_DESKTOP_PATH, path});
  ASSERT_EQ(status, 0) << output;
  double seconds = 0;
  EXPECT_EQ(waitForSpots(xorg.display(), secondMonitor(), scaledWait(15s), &seconds), "");
  std::printf("gnome-shell repainted the last monitor after %.2f s\n", seconds);
  EXPECT_EQ(unchanged(before, measure(xorg.display(), first)), "");
}

}  // namespace

}  // namespace mureval
