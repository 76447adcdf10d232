// The desktop check against a table of session environments: the agent's own
// chooser and the built desktop modules decide, a private Xvfb stands in for
// a live display.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/linux/desktop/kde/desktop_session.h"
#include "tests/platform/linux/desktop/sway/headless_sway.h"
#include "tests/platform/linux/desktop/x11/xvfb_server.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/tools/settings/doctor_test_support.h"

namespace mureval {

using testing::HasSubstr;

namespace {

// The built modules, in the order a run tries them.
const DesktopModulePlaces kBuilt{
    [](DesktopKind kind) {
      // The general module is a candidate for each kind; for kX11 the X11 module is inserted at
      // the front so that it is tried first. So kX11 yields two paths with the X11 module leading,
      // and any other kind yields one.
      std::vector<std::string> paths{MUREVAL_DESKTOP_MODULE};
      if (kind == DesktopKind::kX11) paths.insert(paths.begin(), MUREVAL_X11_DESKTOP_MODULE);
      return paths;
    },
    "Build the modules."};

// Each row is a whole session environment handed to checkDesktop, so the expected facts come from
// the row and not from the process. The GNOME row shows the difference: the process has a bus
// address set below, yet the wanted fact is that DBUS_SESSION_BUS_ADDRESS is unset.
TEST(DoctorDesktopTest, NamesTheBackendAndWhetherItsNeedsAreMet) {
  XvfbServer server("3840x1080x24");
  ASSERT_FALSE(server.display().empty());
  // The 3840 pixel wide screen is split into two 1920x1080 monitors, the second starting at
  // x=1920. The geometry reads pixels/millimetres for width and height, then the offset, and the
  // star marks LEFT as primary. RIGHT takes "none" because the single output, "screen", already
  // belongs to LEFT. The last row of the table depends on exactly these names and positions.
  ASSERT_TRUE(server.run({"xrandr", "--setmonitor", "*LEFT", "1920/508x1080/286+0+0", "screen"}));
  ASSERT_TRUE(server.run({"xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}));
  // GIO reads the bus address from the process: a socket that does not exist.
  platform_test::TempDir dir;
  platform_test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
  // Naming dconf makes GSettings need the session bus. A memory or keyfile backend inherited from
  // the caller's environment would work without one, and the GNOME row could not expect a missing
  // bus.
  platform_test::ScopedEnv dconf("GSETTINGS_BACKEND", "dconf");
  // A display number 50 above the live server's, for instance :149 when the server is :99, stands
  // for an X display that nobody serves.
  const std::string unreachable = ":" + std::to_string(server.number() + 50);
  // This folder is the PATH of the rows that should find swaybg. The row without swaybg points
  // PATH at dir / "bare", which is never created, so a swaybg installed on the test machine cannot
  // be found through it.
  ASSERT_EQ(mkdir((dir / "tools").c_str(), 0755), 0);
  platform_test::writeFile(dir / "tools/swaybg", "#!/bin/sh\n");
  // The stub needs its execute bit to count as a program, because writing the file does not by
  // itself make it one.
  ASSERT_EQ(chmod((dir / "tools/swaybg").c_str(), 0755), 0);

  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    Verdict want;
    // Only the start of the line is compared, so a row may stop before text that depends on the
    // system, such as the reason a connection failed.
    std::string wantLine;
    // Facts that must be present, each compared as a whole string. Further facts may appear
    // without failing the row.
    std::vector<std::string> wantFacts;
  } kCases[] = {
      {"no DISPLAY", {{"PATH", "/usr/bin"}}, Verdict::kProblem,
       "Desktop: no backend fits this session: neither DISPLAY nor WAYLAND_DISPLAY nor a "
       "desktop name is set",
       {"DISPLAY is unset", "WAYLAND_DISPLAY is unset"}},
      {"Wayland with DISPLAY from XWayland, no swaybg",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", server.display()}, {"PATH", dir / "bare"}},
       Verdict::kProblem,
       "Desktop: no backend fits this session: WAYLAND_DISPLAY is set, no known desktop was "
       "named and swaybg, which the wlroots backend draws with, is not installed; the X root "
       "window is not used under Wayland",
       {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=" + server.display()}},
      {"Wayland with swaybg, no compositor",
       {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", dir.path()},
        {"PATH", dir / "tools"}},
       Verdict::kProblem,
       "Desktop: the wlroots compositor or Budgie on Wayland (swaybg) backend (WAYLAND_DISPLAY is set, no known "
       "desktop was named, and swaybg is installed), but the Wayland compositor at " +
           dir / "wayland-7" + ": cannot connect",
       {"WAYLAND_DISPLAY=wayland-7"}},
      {"Budgie under Wayland, no compositor",
       {{"XDG_CURRENT_DESKTOP", "Budgie"}, {"XDG_SESSION_TYPE", "wayland"},
        {"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", dir.path()},
        {"PATH", dir / "tools"}},
       Verdict::kProblem,
       "Desktop: the wlroots compositor or Budgie on Wayland (swaybg) backend "
       "(XDG_CURRENT_DESKTOP=Budgie and WAYLAND_DISPLAY is set: Budgie on Wayland draws with "
       "swaybg), but the Wayland compositor at " + dir / "wayland-7" + ": cannot connect",
       {"XDG_SESSION_TYPE=wayland"}},
      {"GNOME without a session bus",
       {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", server.display()}}, Verdict::kProblem,
       "Desktop: the GNOME (GSettings) backend (XDG_CURRENT_DESKTOP=GNOME), but no session bus "
       "for dconf",
       {"XDG_CURRENT_DESKTOP=GNOME", "DBUS_SESSION_BUS_ADDRESS is unset"}},
      {"unknown desktop, display unreachable",
       {{"XDG_CURRENT_DESKTOP", "Frobnicator"}, {"DISPLAY", unreachable}}, Verdict::kProblem,
       "Desktop: the X11 root window backend (DISPLAY is set, no desktop named), but the X "
       "display " + unreachable + " cannot be reached",
       {"XDG_CURRENT_DESKTOP=Frobnicator"}},
      {"unknown desktop on a live X server",
       {{"XDG_CURRENT_DESKTOP", "Frobnicator"}, {"DISPLAY", server.display()}}, Verdict::kOk,
       "Desktop: the X11 root window backend (DISPLAY is set, no desktop named)",
       {"screen 1 \"LEFT\": 1920x1080 at (0,0)",
        "screen 2 \"RIGHT\": 1920x1080 at (1920,0), the one a run paints"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Checklist checks = checkDesktop(c.env, kBuilt);
    // This must be an ASSERT: the checks below index element 0, which would be out of bounds on an
    // empty list.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, c.want);
    EXPECT_THAT(checks[0].line, testing::StartsWith(c.wantLine));
    // Holds in both directions: a problem must come with a fix, and an ok check must not carry
    // one.
    EXPECT_EQ(checks[0].fix.empty(), c.want == Verdict::kOk);
    for (const std::string& fact : c.wantFacts) {
      // The whole fact has to match, so in the live X row LEFT must appear without the "the one a
      // run paints" ending while RIGHT must have it.
      EXPECT_THAT(checks[0].facts, testing::Contains(fact));
    }
  }
  // A wlroots compositor named by the session: the fix names swaybg's package.
  const Checklist labwc = checkDesktop(
      {{"XDG_CURRENT_DESKTOP", "labwc:wlroots"}, {"XDG_RUNTIME_DIR", dir.path()}}, kBuilt);
  // This session sets neither WAYLAND_DISPLAY nor PATH, so the backend is picked from the desktop
  // name alone. The expected line stops at "but ", which leaves the wording of the unmet need
  // open; the fix is what is pinned down.
  ASSERT_EQ(labwc.size(), 1u);
  EXPECT_THAT(labwc[0].line, testing::StartsWith("Desktop: the wlroots compositor or Budgie on "
                                                 "Wayland (swaybg) backend (XDG_CURRENT_DESKTOP=labwc:wlroots), but "));
  EXPECT_THAT(labwc[0].fix, HasSubstr("Install the swaybg package (sudo apt install swaybg)"));
}

// A module that cannot be loaded is the check's problem, with every place
// tried and the fix of the places' layout; the variables are still shown.
TEST(DoctorDesktopTest, AModuleThatCannotBeLoadedIsAProblemNamingEachPlace) {
  XvfbServer server("640x480x24");
  // With a live display behind DISPLAY, the module is the only thing the X11 row lacks.
  ASSERT_FALSE(server.display().empty());
  platform_test::TempDir dir;
  // Neither this file nor the next is ever written into the fresh folder, so loading both fails
  // with the loader's own message.
  const std::string x11 = dir / "mureval-desktop-x11.so";
  const std::string whole = dir / "mureval-desktop.so";
  const struct {
    const char* name;
    Environment env;
    // Handed to the check as the module places instead of kBuilt, in the order they are to be
    // tried.
    std::vector<std::string> paths;
    std::string wantLine;
    // Fragments, each of which must occur inside some fact. They are not whole facts because the
    // loader adds its own wording; the "; " that opens the second fragment is what separates one
    // tried place from the next.
    std::vector<std::string> wantInFact;
  } kCases[] = {
      {"both missing", {{"DISPLAY", server.display()}}, {x11, whole},
       "Desktop: the X11 root window backend (DISPLAY is set, no desktop named), but its "
       "desktop module cannot be loaded",
       {"cannot load the desktop module mureval-desktop.so: " + x11 +
            ": cannot open shared object file",
        "; " + whole + ": cannot open shared object file"}},
      {"a module without this desktop", {{"SWAYSOCK", dir / "sway.sock"}},
       {MUREVAL_X11_DESKTOP_MODULE},
       "Desktop: the sway backend (SWAYSOCK is set), but its desktop module cannot be loaded",
       {std::string(MUREVAL_X11_DESKTOP_MODULE) + ": made no desktop service for mureval "}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The places ignore the desktop kind and return the row's paths. The lambda holds the row by
    // reference, which is fine as long as it is only called within this iteration. The odd fix
    // text is a marker: finding it again below shows that the fix comes from the places and is not
    // built into the check.
    const Checklist checks =
        checkDesktop(c.env, {[&c](DesktopKind) { return c.paths; }, "Put the module back."});
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, Verdict::kProblem);
    // Compared in full, unlike in the other table tests: the loader's message belongs in the facts
    // and must not trail the line.
    EXPECT_EQ(checks[0].line, c.wantLine);
    EXPECT_EQ(checks[0].fix, "Put the module back.");
    EXPECT_THAT(checks[0].facts, testing::Contains("WAYLAND_DISPLAY is unset"));
    for (const std::string& part : c.wantInFact) {
      EXPECT_THAT(checks[0].facts, testing::Contains(HasSubstr(part)));
    }
  }
}

// The backends driven over D-Bus, on private buses: one with a stand-in
// plasmashell, one with nothing but what the bus starts on demand (xfconfd).
TEST(DoctorDesktopTest, AsksTheBusDesktopsAndSwayWhatTheyNeed) {
  XvfbServer server("1280x800x24");
  ASSERT_FALSE(server.display().empty());
  platform_test::TempDir dir;
  // Two screens but no desktop entries, so there is no geometry to report. The Plasma row
  // therefore expects "size not known", and the second screen appears as number 2 with the name
  // "1", since numbers count from one and these names from zero.
  platform_test::writeFile(dir / "plasma.json", R"({"screenCount": 2, "desktops": []})");
  // The JSON file must exist before this point, as its path is an argument of the script being
  // started.
  const desktop_test::DbusSession plasma(
      desktop_test::sourceDir() + "/tests/platform/linux/desktop/kde/fake_plasmashell.py",
      {dir / "plasma.json", "org.kde.plasmashell"}, {"PATH=/usr/bin:/bin", "HOME=" + dir.path()},
      dir / "plasma.log");
  // A reachable bus without plasmashell lets the "Plasma not running" row fail at the service
  // itself, which is a different message from having no bus at all.
  const desktop_test::DbusSession bare(
      desktop_test::sourceDir() + "/tests/platform/linux/desktop/xfce/hold_session_bus.py", {},
      {"PATH=/usr/bin:/bin", "HOME=" + dir.path()}, dir / "bare.log");
  // An empty address means the bus did not come up; the log is printed because the rows below
  // would otherwise fail for a misleading reason.
  ASSERT_FALSE(plasma.address().empty()) << platform_test::readFile(dir / "plasma.log");
  ASSERT_FALSE(bare.address().empty()) << platform_test::readFile(dir / "bare.log");
  const std::string unreachable = ":" + std::to_string(server.number() + 50);

  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    Verdict want;
    std::string wantLine;
    // May be empty, in which case the fact loop does nothing and only the verdict and the line are
    // checked.
    std::vector<std::string> wantFacts;
  } kCases[] = {
      {"Plasma answering",
       {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DBUS_SESSION_BUS_ADDRESS", plasma.address()}},
       Verdict::kOk, "Desktop: the KDE Plasma backend (XDG_CURRENT_DESKTOP=KDE)",
       {"plasmashell answers on the session bus", "screen 2 \"1\": size not known, the one a run paints"}},
      {"Plasma not running",
       {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DBUS_SESSION_BUS_ADDRESS", bare.address()}},
       Verdict::kProblem,
       "Desktop: the KDE Plasma backend (XDG_CURRENT_DESKTOP=KDE), but plasmashell does not "
       "answer on the session bus: ",
       {}},
      {"KDE without a bus", {{"KDE_FULL_SESSION", "true"}, {"XDG_RUNTIME_DIR", dir.path()}},
       Verdict::kProblem,
       "Desktop: the KDE Plasma backend (KDE_FULL_SESSION is set), but no D-Bus session bus to "
       "reach plasmashell",
       {}},
      {"XFCE with xfconfd on demand",
       {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", server.display()},
        {"DBUS_SESSION_BUS_ADDRESS", bare.address()}},
       Verdict::kOk, "Desktop: the XFCE (xfconf) backend (XDG_CURRENT_DESKTOP=XFCE)",
       {"the session bus starts xfconfd on demand", "screen 1 \"screen\": 1280x800 at (0,0), the one a run paints"}},
      {"XFCE without its display",
       {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", unreachable},
        {"DBUS_SESSION_BUS_ADDRESS", bare.address()}},
       Verdict::kProblem,
       "Desktop: the XFCE (xfconf) backend (XDG_CURRENT_DESKTOP=XFCE), but the X display \"" +
           unreachable + "\" cannot be reached",
       {}},
      {"sway socket gone", {{"SWAYSOCK", dir / "sway.sock"}}, Verdict::kProblem,
       "Desktop: the sway backend (SWAYSOCK is set), but the sway socket " + dir / "sway.sock" +
           ": ",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Checklist checks = checkDesktop(c.env, kBuilt);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, c.want);
    EXPECT_THAT(checks[0].line, testing::StartsWith(c.wantLine));
    for (const std::string& fact : c.wantFacts) {
      EXPECT_THAT(checks[0].facts, testing::Contains(fact));
    }
  }
}

// A headless sway with two outputs (as nobody when the test runs as root).
TEST(DoctorDesktopTest, SwayListsItsOutputsWithTheTargetMarked) {
  platform_test::TempDir dir;
  // When sway runs as another user, it must still be able to pass through this folder to read the
  // config and reach its own subfolders.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (const char* folder : {"run", "work"}) {
    ASSERT_EQ(mkdir((dir / folder).c_str(), 0700), 0);
    // Ownership is handed over after the folders are made with mode 0700, since only their owner
    // can then use them.
    ASSERT_TRUE(desktop_test::giveToSway(dir / folder));
  }
  // Positions are given: sway 1.10 and later would place HEADLESS-2 on the left.
  platform_test::writeFile(dir / "config",
                           "swaybg_command /bin/true\n"
                           "output HEADLESS-1 position 0 0\n"
                           "output HEADLESS-2 position 1280 0\n");
  // Sway gets this path in SWAYSOCK and opens its IPC socket there, so the check can be given the
  // same path without searching for a generated name.
  const std::string socket = dir / "run/sway.sock";
  // The headless backend with two outputs and the pixman renderer needs no GPU, screen or input
  // device. Setting swaybg_command to /bin/true keeps sway from starting a real swaybg.
  desktop_test::SessionProcess sway(desktop_test::ProgramOptions{
      desktop_test::swayCommand(dir / "config"),
      {"PATH=/usr/bin:/bin", "HOME=" + (dir / "work"), "XDG_RUNTIME_DIR=" + (dir / "run"),
       "SWAYSOCK=" + socket, "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
       "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=2"},
      dir / "work", dir / "sway.log"});
  const Environment env{{"SWAYSOCK", socket}};
  // Declared outside the lambda so that the last attempt survives the wait, both for the
  // expectations and for the failure message.
  Checklist checks;
  // Sway needs time to open its socket, and until then the check reports a problem. The check
  // itself is repeated until it turns ok, for up to 30 seconds; the size is tested first so that
  // element 0 exists.
  const bool up = desktop_test::waitUntil(
      [&] {
        checks = checkDesktop(env, kBuilt);
        return checks.size() == 1 && checks[0].verdict == Verdict::kOk;
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(up) << printed(checks) << platform_test::readFile(dir / "sway.log");
  EXPECT_EQ(checks[0].line, "Desktop: the sway backend (SWAYSOCK is set)");
  EXPECT_THAT(checks[0].facts, testing::Contains("sway answers on " + socket));
  // AllOf inside Contains requires one single fact to meet both conditions. The output's size is
  // left open, and only its number, name and missing mark are fixed.
  EXPECT_THAT(checks[0].facts, testing::Contains(testing::AllOf(
                                   testing::StartsWith("screen 1 \"HEADLESS-1\": "),
                                   testing::Not(testing::HasSubstr("the one a run paints")))));
  // As in the two-monitor X11 case, the second of two screens is the one marked as the target.
  EXPECT_THAT(checks[0].facts, testing::Contains(testing::AllOf(
                                   testing::StartsWith("screen 2 \"HEADLESS-2\": "),
                                   testing::EndsWith(", the one a run paints"))));
}

}  // namespace

}  // namespace mureval
