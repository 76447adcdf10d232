/*
 * Drives the KDE backend over a real private session bus against a fake plasmashell, a Python
 * script that keeps its desktops in a JSON file. A test writes that state, calls the service, then
 * reads the file back to see which desktops changed; a second file beside it shows whether any
 * script reached the fake at all. startShell has to run before desktop(), which takes the bus
 * address from the session. The last two tests need no shell: they cover unreachable buses and how
 * the bus address is found.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/linux/desktop/checked_desktop.h"
#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/kde/kde_desktop.h"
#include "platform/linux/desktop/session_bus.h"
#include "tests/platform/linux/desktop/kde/desktop_session.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/platform/linux/desktop/environment_lookup.h"

namespace mureval {

namespace {

using desktop_test::DbusSession;
using nlohmann::json;
using platform_test::TempDir;
using namespace std::chrono_literals;

using desktop_test::lookupIn;

// Two screens and two activities, each with one desktop per screen, all
// showing a plain colour. "work" is shown; as in Plasma, the desktops of
// "home" report screen -1 and keep their screen as "lastScreen" text.
json twoScreensTwoActivities() {
  // Ids run from 1 to 4: work on screens 0 and 1, then home on screens 0 and 1. Tests rely on this
  // order, with desktops[1] being screen 1 of the shown activity, and on lastScreen being the only
  // config entry at the start.
  json desktops = json::array();
  int id = 0;
  for (const char* activity : {"work", "home"}) {
    const bool shown = std::string(activity) == "work";
    for (int screen : {0, 1}) {
      desktops.push_back({{"id", ++id}, {"activity", activity}, {"screen", shown ? screen : -1},
                          {"wallpaperPlugin", "org.kde.color"},
                          {"config", {{"lastScreen", std::to_string(screen)}}}});
    }
  }
  return {{"screenCount", 2}, {"desktops", desktops}};
}

// The screen a desktop belongs to, shown or not.
int screenOf(const json& desktop) {
  // A shown desktop reports its screen directly. For a hidden one the number is parsed from the
  // lastScreen text, so the fourth desktop, with screen -1 and lastScreen "1", belongs to screen
  // 1.
  if (desktop["screen"] != -1) return desktop["screen"];
  return std::stoi(desktop["config"]["lastScreen"].get<std::string>());
}

// The fake keeps settings in one flat map per desktop, keyed by plugin, group and entry joined
// with slashes.
const char kImageKey[] = "Wallpaper/org.kde.image/General/Image";
const char kFillModeKey[] = "Wallpaper/org.kde.image/General/FillMode";

// A fake plasmashell on a private bus, its state in a JSON file.
class KdeBackendTest : public testing::Test {
 protected:
  // The state file exists before any test body starts the shell, which is given its path.
  KdeBackendTest() { writeState(twoScreensTwoActivities()); }

  // With another busName the bus still comes up, but nobody owns Plasma's name on it. A failed
  // assertion here leaves only this helper, not the calling test.
  void startShell(const std::string& busName = "org.kde.plasmashell") {
    session_ = std::make_unique<DbusSession>(
        desktop_test::sourceDir() + "/tests/platform/linux/desktop/kde/fake_plasmashell.py",
        std::vector<std::string>{statePath(), busName},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir_.path()},
        dir_ / "session.log");
    ASSERT_FALSE(session_->address().empty())
        << "no session bus with a fake plasmashell came up; log:\n"
        << platform_test::readFile(dir_ / "session.log");
  }

  // Goes through the factory, so the checks in front of the backend are part of what is tested.
  std::unique_ptr<DesktopPictureService> desktop() {
    return makeDesktopBackend(DesktopKind::kKde,
                              lookupIn({{"DBUS_SESSION_BUS_ADDRESS", session_->address()}}));
  }

  // A picture file named `name`; plasmashell only gets the URI, but the
  // service refuses a path that names no file.
  std::string picture(const std::string& name) const {
    const std::string path = dir_ / name;
    // Gets PNG bytes whatever the extension says; tests use names ending in .jpg as well.
    platform_test::writeFile(path, platform_test::kTinyPng);
    return path;
  }

  std::string statePath() const { return dir_ / "plasma.json"; }
  void writeState(const json& state) { platform_test::writeFile(statePath(), state.dump()); }
  // Parsed afresh on every call, so it shows what the fake has written by then.
  json state() const { return json::parse(platform_test::readFile(statePath())); }
  // Stays true once a script has come in, so it speaks for the whole test and not for the latest
  // call.
  bool anyScriptArrived() const { return access((statePath() + ".scripts").c_str(), F_OK) == 0; }

  // Declared before session_, so the session ends before the folder with its state and log goes
  // away.
  TempDir dir_;
  std::unique_ptr<DbusSession> session_;
};

TEST_F(KdeBackendTest, ScreensAreNumberedByPlasmaIndex) {
  startShell();
  const struct {
    int screenCount;
    std::vector<std::string> wantNames;
  } kCases[] = {{2, {"0", "1"}}, {1, {"0"}}, {3, {"0", "1", "2"}}, {0, {}}};
  // One service serves all the cases while the file changes under it, so the screen count has to
  // be asked for on each call and not remembered.
  const auto service = desktop();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.screenCount);
    json s = twoScreensTwoActivities();
    s["screenCount"] = c.screenCount;
    writeState(s);
    std::vector<std::string> names;
    for (const Screen& screen : service->screens()) names.push_back(screen.name);
    EXPECT_EQ(names, c.wantNames);
  }
}

TEST_F(KdeBackendTest, ScreenZeroFirstThenTheOthersLeftToRight) {
  startShell();
  json s = twoScreensTwoActivities();
  s["screenCount"] = 3;
  // Index 0 lies in the middle at x 1920, index 1 at 3840 and index 2 at 0. Sorting by position
  // alone would give 2, 0, 1; screen 0 is taken out first, which leaves 2 before 1.
  s["geometries"] = json::array({{{"x", 1920}, {"y", 0}, {"width", 1920}, {"height", 1080}},
                                 {{"x", 3840}, {"y", 0}, {"width", 1920}, {"height", 1080}},
                                 {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}});
  writeState(s);
  std::vector<std::string> names;
  for (const Screen& screen : desktop()->screens()) names.push_back(screen.name);
  EXPECT_EQ(names, (std::vector<std::string>{"0", "2", "1"}));
}

TEST_F(KdeBackendTest, OnlyTheLastScreenChangesInEveryActivity) {
  startShell();
  const FileURL url = fileURLWithPath(picture("bing_daily20240102_030405.jpg"));
  const struct {
    const char* name;
    bool passLastListed;  // else no screen at all: Plasma's last screen
  } kCases[] = {{"last listed screen", true}, {"no screen given", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Put back to plain colours, or the second case would pass on what the first one had set.
    writeState(twoScreensTwoActivities());
    const auto service = desktop();
    std::optional<Screen> target;
    if (c.passLastListed) {
      const std::vector<Screen> screens = service->screens();
      ASSERT_EQ(screens.size(), 2u);
      target = screens.back();
    }
    const auto error = service->setDesktopImageURL(url, target, DesktopImageOptions{});
    ASSERT_TRUE(error.ok()) << error.message();
    const json after = state();
    ASSERT_EQ(after["desktops"].size(), 4u);
    for (const json& d : after["desktops"]) {
      SCOPED_TRACE(d.dump());
      // True for the second and fourth desktop, one in each activity. The hidden one must change
      // too, or switching activities would bring back the old wallpaper.
      if (screenOf(d) == 1) {
        EXPECT_EQ(d["wallpaperPlugin"], "org.kde.image");
        EXPECT_EQ(d["config"][kImageKey], url.uri);
        EXPECT_EQ(d["config"][kFillModeKey], 2);
      } else {
        EXPECT_EQ(d["wallpaperPlugin"], "org.kde.color");
        // Just lastScreen, so no image settings were written to the other screen's desktops.
        EXPECT_EQ(d["config"].size(), 1u);
      }
    }
  }
}

TEST_F(KdeBackendTest, TheFileUriArrivesIntact) {
  startShell();
  const FileURL encoded = fileURLWithPath(picture("it's a \"wall\" \\ paper.jpg"));
  // The URI travels inside a script, so it has to survive quoting. The second case pairs an
  // existing file with a URI that is not encoded: quotes, a backslash, a line feed, a control
  // character and U+2028 and U+2029, which older JavaScript treats as line ends inside a string.
  // Its tail would close the call and throw if it were read as code.
  const struct {
    const char* name;
    FileURL url;
  } kCases[] = {
      {"path with quotes, backslash and blanks", encoded},
      {"raw text in the URI",
       {picture("x"), "file:///a \"b\" \\c 'd' e\nf\u2028g\u2029h\x01'); throw 1;//"}},
  };
  const auto service = desktop();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto error = service->setDesktopImageURL(c.url, Screen{"1"}, DesktopImageOptions{});
    ASSERT_TRUE(error.ok()) << error.message();
    EXPECT_EQ(state()["desktops"][1]["config"][kImageKey], c.url.uri);
  }
  // Percent encoding by example: the quote becomes %27, a blank %20, the double quote %22 and the
  // backslash %5C, while slashes stay.
  EXPECT_EQ(encoded.uri, "file://" + dir_.path() + "/it%27s%20a%20%22wall%22%20%5C%20paper.jpg");
}

TEST_F(KdeBackendTest, NoDesktopOnTheTargetScreenIsAnError) {
  startShell();
  json onlyScreenZero = twoScreensTwoActivities();
  // Also moves the hidden activity's desktops to screen 0, so their lastScreen of "1" no longer
  // counts.
  for (json& d : onlyScreenZero["desktops"]) d["screen"] = 0;
  json nowhere = twoScreensTwoActivities();
  // With -1 in both places a desktop belongs to no screen, and asking for screen 1 must not pick
  // it up.
  for (json& d : nowhere["desktops"]) d["screen"] = -1, d["config"]["lastScreen"] = "-1";
  json noScreens = twoScreensTwoActivities();
  noScreens["screenCount"] = 0;
  noScreens["desktops"] = json::array();
  const struct {
    const char* name;
    json state;
    std::optional<Screen> screen;
  } kCases[] = {
      {"screen beyond the last", twoScreensTwoActivities(), Screen{"5"}},
      {"no desktop on screen 1", onlyScreenZero, Screen{"1"}},
      {"desktops that never had a screen", nowhere, Screen{"1"}},
      {"no screens at all", noScreens, std::nullopt},
  };
  const auto service = desktop();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    writeState(c.state);
    EXPECT_FALSE(service->setDesktopImageURL(fileURLWithPath(picture("a.jpg")), c.screen,
                                             DesktopImageOptions{}).ok());
    // Compares the whole document, so a call that changes some desktops and then reports an error
    // fails as well.
    EXPECT_EQ(state(), c.state);
  }
}

TEST_F(KdeBackendTest, RequestsItCannotExpressAreRefusedUnsent) {
  startShell();
  // The names must be a plain index in full: "1; desktops()" starts with a valid digit but would
  // carry code into the script, and "-1" is what Plasma reports for desktops that are not shown.
  // The last two ask for scaling the backend has no setting for.
  const struct {
    const char* name;
    Screen screen;
    DesktopImageOptions options;
  } kCases[] = {
      {"output name", Screen{"HDMI-A-1"}, {}},
      {"negative index", Screen{"-1"}, {}},
      {"index with more", Screen{"1; desktops()"}, {}},
      {"empty name", Screen{""}, {}},
      {"no clipping", Screen{"1"}, {false, 3}},
      {"other scaling", Screen{"1"}, {true, 1}},
  };
  const auto service = desktop();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(
        service->setDesktopImageURL(fileURLWithPath(picture("a.jpg")), c.screen, c.options).ok());
  }
  // One check covers all six cases, since the session is new for this test.
  EXPECT_FALSE(anyScriptArrived());
}

TEST_F(KdeBackendTest, WithoutPlasmashellOnTheBusNothingIsSet) {
  startShell("org.example.NotPlasma");
  const auto service = desktop();
  EXPECT_TRUE(service->screens().empty());
  EXPECT_FALSE(service->setDesktopImageURL(fileURLWithPath(picture("a.jpg")), std::nullopt,
                                           DesktopImageOptions{}).ok());
  // The helper does run on this bus under its other name, so this shows that nothing was sent to
  // it instead.
  EXPECT_FALSE(anyScriptArrived());
}

TEST_F(KdeBackendTest, ASilentPlasmashellTimesOut) {
  startShell();
  json hanging = twoScreensTwoActivities();
  hanging["hang"] = true;
  writeState(hanging);
  // Built by hand and not through desktop(), to pass a limit of 300 ms while keeping the checks in
  // front.
  const auto service = makeCheckedDesktop(makeKdeDesktop(session_->address(), 300ms),
                                          WithoutScreen::kBackendChooses);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(service->setDesktopImageURL(fileURLWithPath(picture("a.jpg")), Screen{"1"},
                                           DesktopImageOptions{}).ok());
  EXPECT_TRUE(service->screens().empty());
  // Covers both calls, each with its own limit, and leaves ample room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The script did reach the shell, so the failures above come from the missing answer and not
  // from a missing bus.
  EXPECT_TRUE(anyScriptArrived());
}

TEST(KdeBackendFactoryTest, NoReachableBusIsAnError) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
  } kCases[] = {
      {"no bus named", {}},
      {"bus that is not there", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}},
  };
  TempDir dir;
  // The picture exists, so the refusal below can only be about the bus.
  platform_test::writeFile(dir / "a.jpg", platform_test::kTinyPng);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The factory still returns a service without a usable bus; the trouble shows when it is used,
    // as an empty screen list and a failed call.
    const auto service = makeDesktopBackend(DesktopKind::kKde, lookupIn(c.environment));
    EXPECT_TRUE(service->screens().empty());
    EXPECT_FALSE(service->setDesktopImageURL(fileURLWithPath(dir / "a.jpg"), Screen{"0"},
                                             DesktopImageOptions{}).ok());
  }
}

// A set, non-empty variable wins and is returned as it stands, without a look at whether its bus
// exists. Otherwise the file named bus in the runtime folder is taken, provided that the folder is
// an absolute path and the file is a socket.
TEST(SessionBusAddressTest, FromTheVariableElseTheRuntimeSocket) {
  TempDir dir;
  const std::string withSocket = dir / "run with blank";
  ASSERT_EQ(mkdir(withSocket.c_str(), 0700), 0);
  // The socket is bound but never listens, so finding the address must not depend on connecting to
  // it.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = withSocket + "/bus";
  // Copies one byte less than the field holds; the zeroed structure then supplies the terminator.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string plainFolder = dir / "plain";
  ASSERT_EQ(mkdir(plainFolder.c_str(), 0700), 0);
  // Has the right name but is a regular file, so looking for mere existence would wrongly accept
  // it.
  platform_test::writeFile(plainFolder + "/bus", "not a socket");

  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> want;
  } kCases[] = {
      {"variable wins", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/a"}, {"XDG_RUNTIME_DIR", withSocket}},
       "unix:path=/a"},
      {"runtime socket, escaped", {{"XDG_RUNTIME_DIR", withSocket}},
       "unix:path=" + dir.path() + "/run%20with%20blank/bus"},
      {"empty variable", {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", withSocket}},
       "unix:path=" + dir.path() + "/run%20with%20blank/bus"},
      {"bus file that is no socket", {{"XDG_RUNTIME_DIR", plainFolder}}, std::nullopt},
      {"relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // In a D-Bus address a blank has to be escaped, so "run with blank" comes back as
    // run%20with%20blank.
    EXPECT_EQ(sessionBusAddress(lookupIn(c.environment)), c.want);
  }
  close(fd);
}

}  // namespace

}  // namespace mureval
