/*
 * Tests how a session's environment is turned into a desktop kind, and how that kind becomes a
 * backend. Tables of variables go through lookupIn into chooseDesktop, whose second argument
 * answers whether a program is installed, so the rows need no such desktop or program on the
 * machine. Two helpers are tested on their own: reading an environment array and searching PATH.
 * The last tests call makeDesktopBackend and go only as far as a refusal, so no desktop is
 * changed.
 */
#include "platform/linux/desktop/desktop_chooser.h"
#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/platform_test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace mureval {

namespace {

using desktop_test::lookupIn;

// Some rows set two variables to show which one wins: MUREVAL_DESKTOP over XDG_CURRENT_DESKTOP,
// that over SWAYSOCK, and that over DESKTOP_SESSION. DISPLAY comes last and counts only without
// WAYLAND_DISPLAY. Within XDG_CURRENT_DESKTOP the tokens are tried from left to right:
// "Pantheon:MATE:GNOME" passes over the unknown Pantheon and gives kMate, and "::gnome" shows that
// empty tokens and letter case do not matter.
TEST(DesktopChooserTest, FollowsTheSessionsOwnNamesInOrder) {
  const struct {
    const char* name;
    // A name left out is unset, which the lookup tells apart from one set to "". The rows for an
    // empty DISPLAY and an empty MUREVAL_DESKTOP expect the chooser to treat both alike.
    std::map<std::string, std::string> env;
    // For Budgie the name is not enough. WAYLAND_DISPLAY turns its kind from kGnome into kWlroots,
    // unless XDG_SESSION_TYPE is x11, which marks the Wayland variable as a leftover. An override
    // of gnome is taken as it stands, even under Wayland.
    DesktopKind want;
  } kCases[] = {
      {"nothing at all", {}, DesktopKind::kNone},
      {"bare DISPLAY", {{"DISPLAY", ":0"}}, DesktopKind::kX11},
      {"empty DISPLAY", {{"DISPLAY", ""}}, DesktopKind::kNone},
      {"GNOME", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":0"}}, DesktopKind::kGnome},
      {"Ubuntu's GNOME", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, DesktopKind::kGnome},
      {"Unity", {{"XDG_CURRENT_DESKTOP", "Unity:Unity7:ubuntu"}}, DesktopKind::kGnome},
      {"Budgie", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, DesktopKind::kGnome},
      {"Cinnamon", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, DesktopKind::kCinnamon},
      {"MATE", {{"XDG_CURRENT_DESKTOP", "MATE"}}, DesktopKind::kMate},
      {"KDE", {{"XDG_CURRENT_DESKTOP", "KDE"}}, DesktopKind::kKde},
      {"XFCE", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, DesktopKind::kXfce},
      {"sway", {{"XDG_CURRENT_DESKTOP", "sway"}}, DesktopKind::kSway},
      {"LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DISPLAY", ":0"}}, DesktopKind::kLxqt},
      {"LXDE", {{"XDG_CURRENT_DESKTOP", "LXDE"}, {"DISPLAY", ":0"}}, DesktopKind::kLxde},
      {"labwc", {{"XDG_CURRENT_DESKTOP", "labwc:wlroots"}}, DesktopKind::kWlroots},
      {"wayfire", {{"XDG_CURRENT_DESKTOP", "wayfire"}}, DesktopKind::kWlroots},
      {"river", {{"XDG_CURRENT_DESKTOP", "river"}}, DesktopKind::kWlroots},
      {"niri", {{"XDG_CURRENT_DESKTOP", "niri"}}, DesktopKind::kWlroots},
      {"Hyprland", {{"XDG_CURRENT_DESKTOP", "Hyprland"}}, DesktopKind::kHyprland},
      {"Hyprland's signature",
       {{"HYPRLAND_INSTANCE_SIGNATURE", "abc"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       DesktopKind::kHyprland},
      {"wlroots after an unknown name",
       {{"XDG_CURRENT_DESKTOP", "Frobnicator:wlroots"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       DesktopKind::kWlroots},
      // Budgie on labwc paints every output with budgie-daemon's swaybg:
      // only a swaybg of our own keeps the other outputs' pictures.
      {"Budgie on X11",
       {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}, {"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}},
       DesktopKind::kGnome},
      {"Budgie under Wayland",
       {{"XDG_CURRENT_DESKTOP", "Budgie"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       DesktopKind::kWlroots},
      {"Budgie under Wayland with Xwayland's DISPLAY",
       {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"},
        {"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}},
       DesktopKind::kWlroots},
      {"Budgie's X11 session with a stray WAYLAND_DISPLAY",
       {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"},
        {"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}},
       DesktopKind::kGnome},
      {"Budgie by DESKTOP_SESSION under Wayland",
       {{"DESKTOP_SESSION", "budgie-desktop"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       DesktopKind::kWlroots},
      {"override to gnome on Budgie under Wayland",
       {{"MUREVAL_DESKTOP", "gnome"}, {"XDG_CURRENT_DESKTOP", "Budgie"},
        {"WAYLAND_DISPLAY", "wayland-0"}},
       DesktopKind::kGnome},
      {"override to lxde", {{"MUREVAL_DESKTOP", "lxde"}, {"XDG_CURRENT_DESKTOP", "LXQt"}},
       DesktopKind::kLxde},
      {"first known token wins",
       {{"XDG_CURRENT_DESKTOP", "Pantheon:MATE:GNOME"}},
       DesktopKind::kMate},
      {"empty tokens skipped", {{"XDG_CURRENT_DESKTOP", "::gnome"}}, DesktopKind::kGnome},
      {"unknown desktop on X",
       {{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ":1"}},
       DesktopKind::kX11},
      {"desktop name beats SWAYSOCK",
       {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"SWAYSOCK", "/run/sway.sock"}},
       DesktopKind::kGnome},
      {"SWAYSOCK beats DESKTOP_SESSION",
       {{"SWAYSOCK", "/run/sway.sock"}, {"DESKTOP_SESSION", "gnome"}},
       DesktopKind::kSway},
      {"KDE_FULL_SESSION", {{"KDE_FULL_SESSION", "true"}, {"DISPLAY", ":0"}}, DesktopKind::kKde},
      {"DESKTOP_SESSION", {{"DESKTOP_SESSION", "mate"}, {"DISPLAY", ":0"}}, DesktopKind::kMate},
      {"unknown DESKTOP_SESSION on X",
       {{"DESKTOP_SESSION", "openbox"}, {"DISPLAY", ":0"}},
       DesktopKind::kX11},
      {"Wayland never uses the root window",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       DesktopKind::kNone},
      {"Wayland with a named desktop",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       DesktopKind::kGnome},
      {"override beats the guess",
       {{"MUREVAL_DESKTOP", "mate"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       DesktopKind::kMate},
      {"override in any case", {{"MUREVAL_DESKTOP", "Cinnamon"}}, DesktopKind::kCinnamon},
      {"override to x11 without DISPLAY", {{"MUREVAL_DESKTOP", "x11"}}, DesktopKind::kX11},
      {"override names no desktop",
       {{"MUREVAL_DESKTOP", "amiga"}, {"DISPLAY", ":0"}},
       DesktopKind::kNone},
      {"empty override is no override",
       {{"MUREVAL_DESKTOP", ""}, {"DISPLAY", ":0"}},
       DesktopKind::kX11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // No program counts as installed here, swaybg included, so an unnamed Wayland session has to
    // end in kNone. The next test gives the other answer.
    const DesktopChoice choice = chooseDesktop(lookupIn(c.env), [](const std::string&) {
      return false;
    });
    // Compared by name so that a failure prints a word and not a number. Making one side a
    // std::string ensures that text is compared and not the addresses of two literals.
    EXPECT_EQ(desktopKindName(choice.kind), std::string(desktopKindName(c.want)));
    // A reason is due for each row, those that end in kNone included.
    EXPECT_FALSE(choice.reason.empty());
  }
}

// A Wayland session that names no desktop this knows: swaybg can draw
// there, so with it installed the wlroots backend is chosen; never the X
// root window, and never before a named desktop or sway's socket.
TEST(DesktopChooserTest, AnUnnamedWaylandSessionTakesSwaybgWhenItIsInstalled) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    // The first two rows have the same environment and differ only in this flag: true gives
    // kWlroots, false gives kNone. The other rows keep it true, to show what is still chosen ahead
    // of swaybg.
    bool swaybg;
    DesktopKind want;
  } kCases[] = {
      {"swaybg installed", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true,
       DesktopKind::kWlroots},
      {"no swaybg", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, false,
       DesktopKind::kNone},
      {"another compositor's name",
       {{"XDG_CURRENT_DESKTOP", "Frobnicator"}, {"WAYLAND_DISPLAY", "wayland-1"}}, true,
       DesktopKind::kWlroots},
      {"Hyprland before swaybg",
       {{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"WAYLAND_DISPLAY", "wayland-1"}}, true,
       DesktopKind::kHyprland},
      {"a named desktop first",
       {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true,
       DesktopKind::kGnome},
      {"sway's socket first", {{"SWAYSOCK", "/run/s.sock"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       true, DesktopKind::kSway},
      {"X alone is X", {{"DISPLAY", ":0"}}, true, DesktopKind::kX11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DesktopChoice choice = chooseDesktop(lookupIn(c.env), [&](const std::string& program) {
      // Says yes to the name swaybg alone, so a question about another program cannot bring about
      // kWlroots.
      return c.swaybg && program == "swaybg";
    });
    EXPECT_EQ(desktopKindName(choice.kind), std::string(desktopKindName(c.want)));
  }
}

// What a desktop module is handed, as environ holds it.
TEST(DesktopChooserTest, ReadsAnEnvironmentArrayAsGetenvWould) {
  const char* const entries[] = {"DISPLAY=:1", "EMPTY=",  "NO_EQUALS", "DISPLAY=:2",
                                 "A=b=c",      nullptr};
  const Environment env = environmentFromEntries(entries);
  // The first DISPLAY wins over the later one, NO_EQUALS is dropped, and "A=b=c" is split at its
  // first "=", which leaves b=c as the value. The closing nullptr ends the array.
  EXPECT_EQ(env, (Environment{{"A", "b=c"}, {"DISPLAY", ":1"}, {"EMPTY", ""}}));
  // A null array reads as an environment without variables.
  EXPECT_TRUE(environmentFromEntries(nullptr).empty());
  const EnvironmentLookup lookup = lookupInEnvironment(env);
  EXPECT_EQ(lookup("DISPLAY"), ":1");
  // Set but empty gives "", while a name that is not there gives nullopt.
  EXPECT_EQ(lookup("EMPTY"), "");
  EXPECT_EQ(lookup("NO_EQUALS"), std::nullopt);
}

TEST(DesktopChooserTest, FindsProgramsInTheSessionsPath) {
  platform_test::TempDir dir;
  for (const char* folder : {"a", "b"}) ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
  // Relies on writeFile leaving the execute bits off. This file comes first in the path below and
  // has to be passed over for the one in b.
  platform_test::writeFile(dir / "a/swaybg", "not executable");
  platform_test::writeFile(dir / "b/swaybg", "#!/bin/sh\n");
  ASSERT_EQ(chmod((dir / "b/swaybg").c_str(), 0755), 0);
  // The / binds more tightly than the +, so each folder is joined first and the result is
  // "relative:", then a's path, "::" and b's path. Neither the relative entry nor the empty one
  // between the two colons may end the search or supply the answer.
  const std::string path = "relative:" + dir / "a" + "::" + dir / "b";
  EXPECT_EQ(findProgram(lookupIn({{"PATH", path}}), "swaybg"), dir / "b/swaybg");
  // With folder a alone the file exists but cannot be run, which counts as not found.
  EXPECT_EQ(findProgram(lookupIn({{"PATH", dir / "a"}}), "swaybg"), std::nullopt);
}

TEST(DesktopChooserTest, EveryKindNameIsAnOverrideValue) {
  // kNone is left out, as it is what an override that names no desktop gives. A new kind has to be
  // added by hand here and in the next test.
  for (const DesktopKind kind :
       {DesktopKind::kX11, DesktopKind::kGnome, DesktopKind::kCinnamon, DesktopKind::kMate,
        DesktopKind::kKde, DesktopKind::kXfce, DesktopKind::kSway, DesktopKind::kLxqt,
        DesktopKind::kLxde, DesktopKind::kWlroots, DesktopKind::kHyprland}) {
    SCOPED_TRACE(desktopKindName(kind));
    // A round trip: the name that desktopKindName prints must, set as MUREVAL_DESKTOP, choose the
    // same kind again.
    EXPECT_EQ(chooseDesktop(lookupIn({{"MUREVAL_DESKTOP", desktopKindName(kind)}})).kind, kind);
  }
}

// Every backend comes behind the checking wrapper: a fit none offers is
// refused in the wrapper's words, whatever the session.
TEST(DesktopChooserTest, EveryBackendIsChecked) {
  for (const DesktopKind kind :
       {DesktopKind::kX11, DesktopKind::kGnome, DesktopKind::kCinnamon, DesktopKind::kMate,
        DesktopKind::kKde, DesktopKind::kXfce, DesktopKind::kSway, DesktopKind::kLxqt,
        DesktopKind::kLxde, DesktopKind::kWlroots, DesktopKind::kHyprland}) {
    SCOPED_TRACE(desktopKindName(kind));
    // The path "/" is a folder and would be refused too, but in other words. Getting the message
    // about scaling shows that the fit is checked before the file. The empty environment gives the
    // backend no session to reach.
    const Status status = makeDesktopBackend(kind, lookupIn({}))
                              ->setDesktopImageURL({"/", "file:///"}, Screen{"0"}, {false, 3});
    EXPECT_EQ(status.message(), "only proportional scaling that fills the screen is supported");
  }
}

TEST(DesktopChooserTest, NoDesktopGivesAServiceThatFails) {
  const auto service = makeDesktopBackend(DesktopKind::kNone, lookupIn({}));
  // kNone still gives an object, so a caller can use it without a null check. Fatal because the
  // lines below dereference it.
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->screens().empty());
  EXPECT_FALSE(service->setDesktopImageURL({"/tmp/a.jpg", "file:///tmp/a.jpg"}, std::nullopt, {})
                   .ok());
}

}  // namespace

}  // namespace mureval
