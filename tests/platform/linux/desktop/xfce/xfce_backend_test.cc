/*
 * Runs the XFCE backend against a private Xvfb and session bus, then checks which xfconf
 * properties it left behind. The fixture brings up the X server, then the bus, and last records
 * the channel's contents as a baseline. Tests change monitors, root properties or settings through
 * command line tools, call a backend made for that display and bus, and compare the whole channel
 * with the baseline plus the expected writes. No desktop is started, so what ends up painted is
 * not covered here; the result is judged by the stored properties.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/xfce/xfce_layout.h"
#include "tests/platform/linux/desktop/kde/desktop_session.h"
#include "tests/platform/linux/desktop/xfce/root_property.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/platform/linux/desktop/environment_lookup.h"

namespace mureval {

namespace {

using desktop_test::DbusSession;
using desktop_test::ProgramOptions;
using desktop_test::SessionProcess;
using platform_test::TempDir;
using namespace std::chrono_literals;

using desktop_test::lookupIn;

// A singled-out workspace wins over the count and is not limited by it: count 1 with single 4
// still gives just workspace4. A count of 0 yields workspace0, so the list has an entry in that
// case too.
TEST(BackdropFoldersTest, EveryWorkspaceUnlessOneIsSingledOut) {
  const struct {
    const char* name;
    int workspaceCount;
    std::optional<int> single;
    std::vector<std::string> want;
  } kCases[] = {
      {"three workspaces", 3, std::nullopt,
       {"/backdrop/screen0/monitorHDMI-1/workspace0", "/backdrop/screen0/monitorHDMI-1/workspace1",
        "/backdrop/screen0/monitorHDMI-1/workspace2"}},
      {"no count", 0, std::nullopt, {"/backdrop/screen0/monitorHDMI-1/workspace0"}},
      {"single workspace", 3, 2, {"/backdrop/screen0/monitorHDMI-1/workspace2"}},
      {"single beyond the count", 1, 4, {"/backdrop/screen0/monitorHDMI-1/workspace4"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backdropFolders("HDMI-1", c.workspaceCount, c.single), c.want);
  }
}

// Xvfb (one RandR output, "screen") and a private session bus on which
// xfconfd starts on demand, keeping its files in the test's folder.
class XfceBackendTest : public testing::Test {
 protected:
  // The order matters: the closing properties() call runs a tool that needs both display_ and the
  // session's address. A fatal failure here keeps the test body from running.
  void SetUp() override {
    // With -displayfd 1 Xvfb picks a free display itself and prints its number on standard output,
    // so parallel runs do not collide. Without -noreset the server would reset when its last
    // client leaves, and the monitors and root properties set by short-lived tools would be lost
    // before the backend looks.
    xvfb_ = std::make_unique<SessionProcess>(ProgramOptions{
        {"/usr/bin/Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
         "3840x1080x24"},
        {"PATH=/usr/bin:/bin"}, dir_.path(), dir_ / "xvfb.log"});
    // This read also serves as the wait for startup, because Xvfb writes the number once it is
    // ready for clients.
    const std::optional<std::string> number = xvfb_->readLine(30s);
    ASSERT_TRUE(number) << "Xvfb did not start: " << platform_test::readFile(dir_ / "xvfb.log");
    display_ = ":" + *number;
    session_ = std::make_unique<DbusSession>(
        desktop_test::sourceDir() + "/tests/platform/linux/desktop/xfce/hold_session_bus.py",
        std::vector<std::string>{},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir_.path(),
                                 "XDG_CONFIG_HOME=" + (dir_ / "config"),
                                 "XDG_CONFIG_DIRS=" + (dir_ / "system"),
                                 "XDG_CACHE_HOME=" + (dir_ / "cache")},
        dir_ / "session.log");
    ASSERT_FALSE(session_->address().empty())
        << "no session bus: " << platform_test::readFile(dir_ / "session.log");
    // libxfce4util always adds desktop-base's profile folder to the config
    // folders, whatever XDG_CONFIG_DIRS says: where that package is installed
    // (Debian 13) the channel starts with its defaults.
    defaults_ = properties();
  }

  // Makes a new backend on each call, whose lookup holds just the two variables given here, so the
  // developer's own display and bus do not come in through it.
  std::unique_ptr<DesktopPictureService> desktop() {
    return makeDesktopBackend(
        DesktopKind::kXfce,
        lookupIn({{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", session_->address()}}));
  }

  // A picture file named `name`; xfconf only gets the path, but the service
  // refuses a path that names no file.
  std::string picture(const std::string& name) const {
    const std::string path = dir_ / name;
    platform_test::writeFile(path, platform_test::kTinyPng);
    return path;
  }

  // Runs a tool of the session with DISPLAY and the bus; its output lines
  // and exit status.
  std::pair<int, std::vector<std::string>> tool(std::vector<std::string> argv) {
    SessionProcess process({std::move(argv),
                            {"PATH=/usr/bin:/bin", "HOME=" + dir_.path(), "DISPLAY=" + display_,
                             "DBUS_SESSION_BUS_ADDRESS=" + session_->address()},
                            {}, dir_ / "tools.log"});
    std::vector<std::string> lines;
    while (auto line = process.readLine(20s)) lines.push_back(*line);
    EXPECT_TRUE(process.waitForExit(20s));
    return {process.stop(), lines};
  }

  // Each inner list holds the arguments after --setmonitor: name, geometry and outputs, where a
  // leading * marks the primary monitor. The assertion leaves only this helper, so a caller
  // carries on after a failure.
  void setMonitors(const std::vector<std::vector<std::string>>& monitors) {
    for (const auto& m : monitors) {
      std::vector<std::string> argv{"/usr/bin/xrandr", "--setmonitor"};
      argv.insert(argv.end(), m.begin(), m.end());
      ASSERT_EQ(tool(argv).first, 0) << m[0];
    }
  }

  // Every property of channel xfce4-desktop with its value.
  std::map<std::string, std::string> properties() {
    // Splits each line at its first blank, which is sound because property names hold none, then
    // drops the padding before the value. A line such as "/a/b   x y" gives key "/a/b" and value
    // "x y", so blanks inside a path survive. A line without a blank becomes a key with an empty
    // value.
    std::map<std::string, std::string> values;
    for (const std::string& line :
         tool({"/usr/bin/xfconf-query", "-c", "xfce4-desktop", "-l", "-v"}).second) {
      const auto blank = line.find(' ');
      std::string value = blank == std::string::npos ? "" : line.substr(blank);
      value.erase(0, value.find_first_not_of(' '));
      values[line.substr(0, blank)] = value;
    }
    return values;
  }

  // The -n flag creates the property when it does not exist yet, and creating one requires the
  // type.
  void setProperty(const std::string& property, const char* type, const std::string& value) {
    ASSERT_EQ(tool({"/usr/bin/xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t",
                    type, "-s", value})
                  .first,
              0);
  }

  // Declared first so that it is destroyed last: the session and the X server, which keep files in
  // this folder, go before it.
  TempDir dir_;
  std::unique_ptr<SessionProcess> xvfb_;
  std::string display_;
  std::unique_ptr<DbusSession> session_;
  std::map<std::string, std::string> defaults_;  // the channel before the test wrote to it
};

TEST_F(XfceBackendTest, ScreensAreTheMonitorsThatShowAnOutput) {
  const auto service = desktop();
  EXPECT_EQ(service->screens(), (std::vector<Screen>{{"screen", 0, 0, 3840, 1080}}));
  // The primary monitor has no output, so XFCE has no name for it.
  setMonitors({{"*LEFT", "1920/508x1080/286+0+0", "none"},
               {"RIGHT", "1920/508x1080/286+1920+0", "screen"}});
  // The same service object must report the new layout, so screens() may not keep its first
  // answer. The entry carries the output's name, "screen", and not the monitor's name RIGHT, and
  // LEFT is left out.
  EXPECT_EQ(service->screens(), (std::vector<Screen>{{"screen", 1920, 0, 1920, 1080}}));
}

// One row of the workspace table: the state before the call and the workspace numbers that must
// receive the picture. An empty `workspaces` leaves the root property unset.
struct WorkspaceCase {
  const char* name;
  std::optional<unsigned long> workspaces;                   // _NET_NUMBER_OF_DESKTOPS
  std::vector<std::pair<std::string, std::string>> presets;  // property, bool or int
  std::vector<int> want;
};

// Found by GoogleTest through argument-dependent lookup; failures then show the row's name instead
// of a dump of the struct's bytes.
void PrintTo(const WorkspaceCase& c, std::ostream* out) { *out << c.name; }

// xfdesktop takes an unset single-workspace-mode for true.
const WorkspaceCase kWorkspaceCases[] = {
    {"ModeUnsetMeansWorkspaceZero", 3, {}, {0}},
    {"ModeUnsetWithNumber", 3, {{"/backdrop/single-workspace-number", "2"}}, {2}},
    {"EveryWorkspace", 3, {{"/backdrop/single-workspace-mode", "false"}}, {0, 1, 2}},
    {"NoWorkspaceCount", std::nullopt, {{"/backdrop/single-workspace-mode", "false"}}, {0}},
    {"SingleWorkspaceModeOff", 2, {{"/backdrop/single-workspace-mode", "false"}}, {0, 1}},
    {"SingleWorkspaceMode",
     3,
     {{"/backdrop/single-workspace-mode", "true"}, {"/backdrop/single-workspace-number", "1"}},
     {1}},
    {"SingleWorkspaceModeWithoutNumber", 3, {{"/backdrop/single-workspace-mode", "true"}}, {0}},
};

class XfceWorkspacesTest : public XfceBackendTest,
                           public testing::WithParamInterface<WorkspaceCase> {};

// Compares the entire channel, so a write to an unexpected workspace or monitor fails as surely as
// a missing one. For EveryWorkspace, `want` is the defaults, the preset and two properties for
// each of workspaces 0, 1 and 2.
TEST_P(XfceWorkspacesTest, TheTargetMonitorGetsThePathAndZoom) {
  const WorkspaceCase& c = GetParam();
  // Quotes, blanks and a backslash must come through the file URL and xfconf unchanged.
  const std::string path = picture("it's a \"wall\" \\ paper.jpg");
  const std::string folder = "/backdrop/screen0/monitorscreen/workspace";
  if (c.workspaces) {
    // No window manager runs in this fixture to publish the count, so the test sets it on the root
    // window.
    ASSERT_TRUE(setRootCardinal(display_, "_NET_NUMBER_OF_DESKTOPS", *c.workspaces));
  }
  std::map<std::string, std::string> want = defaults_;
  for (const auto& [property, value] : c.presets) {
    // The type follows from the text: "false" is stored as bool, "2" as int. Both read back as the
    // same text, so the preset can go into `want` as it stands.
    setProperty(property, value == "true" || value == "false" ? "bool" : "int", value);
    want[property] = value;
  }
  for (int w : c.want) {
    want[folder + std::to_string(w) + "/image-style"] = "5";
    want[folder + std::to_string(w) + "/last-image"] = path;
  }
  const auto service = desktop();
  const std::vector<Screen> screens = service->screens();
  ASSERT_FALSE(screens.empty());
  const auto error =
      service->setDesktopImageURL(fileURLWithPath(path), screens.back(), DesktopImageOptions{});
  ASSERT_TRUE(error.ok()) << error.message();
  EXPECT_EQ(properties(), want);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, XfceWorkspacesTest, testing::ValuesIn(kWorkspaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture exists, so the failure comes from the write itself. The message must contain the
// monitor part of the property path, and the channel must stay as it was, with no half-finished
// change.
TEST_F(XfceBackendTest, ARefusedWriteIsAnError) {
  // xfconfd refuses property names with a blank.
  const auto error = desktop()->setDesktopImageURL(fileURLWithPath(picture("a.jpg")),
                                                   Screen{"bad name"}, DesktopImageOptions{});
  ASSERT_FALSE(error.ok());
  EXPECT_NE(error.message().find("monitorbad name"), std::string::npos) << error.message();
  EXPECT_EQ(properties(), defaults_);
}

// Each row spoils one thing and leaves the rest working, so its error can be put down to that one
// condition. The final comparison covers all rows together: none may have written to the channel.
TEST_F(XfceBackendTest, WhatCannotBeSetIsAnError) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<Screen> screen;
    DesktopImageOptions options;
  } kCases[] = {
      {"no screen", {}, std::nullopt, {}},
      {"no clipping", {}, Screen{"screen"}, {false, 3}},
      {"no X display", {{"DISPLAY", ":999"}}, Screen{"screen"}, {}},
      {"no bus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}}, Screen{"screen"}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> environment{
        {"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", session_->address()}};
    // A row's entries replace the working values; "no X display", for example, keeps the good bus
    // address and swaps only DISPLAY.
    for (const auto& [name, value] : c.environment) environment[name] = value;
    EXPECT_FALSE(makeDesktopBackend(DesktopKind::kXfce, lookupIn(environment))
                     ->setDesktopImageURL(fileURLWithPath(picture("a.jpg")), c.screen, c.options)
                     .ok());
  }
  // With an unreachable display, screens() reports an empty list, unlike setDesktopImageURL, which
  // returns an error.
  EXPECT_TRUE(
      makeDesktopBackend(DesktopKind::kXfce, lookupIn({{"DISPLAY", ":999"}}))->screens().empty());
  EXPECT_EQ(properties(), defaults_);
}

}  // namespace

}  // namespace mureval
