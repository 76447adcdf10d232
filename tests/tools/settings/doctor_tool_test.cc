// mureval-settings doctor as a user runs it: its own HOME and XDG folders,
// a real preferences file, a private X server and a fake systemctl.
#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/linux/desktop/x11/xvfb_server.h"
#include "tests/tools/settings/tool_process.h"

namespace mureval {

using testing::HasSubstr;
using testing::Not;

namespace {

// The integer stands where a text is expected, while the plist itself stays well formed, so the
// tool must object to the value's type and not to the file. Enabled is true so that the Schedule
// check has something to report.
constexpr const char* kNumberUnderSource =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>\n"
    "<key>WallpaperSource</key><integer>7</integer>\n"
    "<key>Enabled</key><true/>\n"
    "</dict></plist>\n";

// Each test gets its own X server and tool folder. The server's display is not put into the tool's
// environment here: a test that wants a working desktop sets DISPLAY itself, and one that wants a
// desktop problem leaves it out.
class DoctorToolTest : public testing::Test {
 protected:
  // The log folder is made in advance so that the Logs check finds it. The Pictures folder is left
  // out, which is why the Downloads check speaks of the next run creating it.
  DoctorToolTest() : server_("1280x800x24") {
    writeText(tool_.plistPath(), kNumberUnderSource);
    std::filesystem::create_directories(tool_.root() + "/state/Logs/mureval");
  }

  // A systemctl that answers "show" and "show-environment" as a user manager
  // whose environment lacks the session's DISPLAY, and records its calls. Its
  // monotonic timer runs next two hours after it was asked, in CLOCK_MONOTONIC
  // time as systemd gives it.
  void installAnsweringSystemctl() {
    const std::string script = tool_.root() + "/bin/systemctl";
    // The tool calls systemctl with --user first, so the verb is in $2. The realtime field is left
    // empty, which leaves the monotonic one as the only source for the next run: with the clock at
    // 5000 s the script prints 12200.000000s. Any other verb exits with 1.
    writeText(script,
              "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + tool_.root() + "/systemctl.calls'\n"
              "case \"$2\" in\n"
              "  show) printf 'UnitFileState=enabled\\nActiveState=active\\n"
              "NextElapseUSecRealtime=\\nLastTriggerUSec=Fri 2026-12-18 18:00:00 UTC\\n'\n"
              "    /usr/bin/python3 -c 'import time; print(\"NextElapseUSecMonotonic=%.6fs\" % "
              "(time.clock_gettime(time.CLOCK_MONOTONIC) + 7200))' ;;\n"
              "  show-environment) printf 'HOME=/home/ann\\nLANG=C.UTF-8\\n' ;;\n"
              "  *) exit 1 ;;\n"
              "esac\n");
    chmod(script.c_str(), 0755);
    tool_.pretendUserManager();
    // The fake's folder comes first so that it hides a real systemctl. The system folders stay
    // because the script itself runs /usr/bin/python3.
    tool_.environment["PATH"] = tool_.root() + "/bin:/usr/bin:/bin";
  }

  XvfbServer server_;
  ToolProcess tool_;
};

TEST_F(DoctorToolTest, ANumberUnderWallpaperSourceIsAWarningAndTheExitStatusStaysZero) {
  ASSERT_FALSE(server_.display().empty());
  tool_.environment["DISPLAY"] = server_.display();
  // Without --offline the result would depend on the network of the test machine.
  const auto result = tool_.run({"doctor", "--offline"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The leading newline pins the verdict to the start of a line, and the verdict is padded to
  // eight columns, hence the spaces after "ok" in the expectations below.
  EXPECT_THAT(result.out,
              HasSubstr("\nwarning Preferences: WallpaperSource holds the integer 7, not a text; "
                        "the agent ignores it and runs with the default \"Bing Daily Image\"\n"));
  EXPECT_THAT(result.out, HasSubstr("\nok      Source: the Bing daily image\n"));
  EXPECT_THAT(result.out, HasSubstr("\nok      Downloads: " + tool_.root() +
                                    "/home/Pictures/Mureval does not exist yet; the next run "
                                    "creates it in " + tool_.root() + "/home\n"));
  EXPECT_THAT(result.out, HasSubstr("\nok      Desktop: the X11 root window backend (DISPLAY is "
                                    "set, no desktop named)\n"));
  EXPECT_THAT(result.out, HasSubstr("\nwarning Schedule: Enabled is true; no systemd user "
                                    "manager answers here"));
  EXPECT_THAT(result.out,
              HasSubstr("\nok      Logs: " + tool_.root() + "/state/Logs/mureval/ exists\n"));
  EXPECT_THAT(result.out, Not(HasSubstr("Network:")));
  // The two warnings are the Preferences and Schedule lines expected above. They do not raise the
  // exit status; only a problem does.
  EXPECT_THAT(result.out,
              testing::EndsWith("\n0 problems, 2 warnings; the network was not checked "
                                "(--offline)\n"));
  EXPECT_EQ(result.err, "");
}

// DISPLAY is not set here, so the desktop check turns from ok to problem while the same two
// warnings remain.
TEST_F(DoctorToolTest, AProblemMakesTheExitStatusOne) {
  const auto result = tool_.run({"doctor", "--offline"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out, HasSubstr("\nproblem Desktop: no backend fits this session: neither "
                                    "DISPLAY nor WAYLAND_DISPLAY nor a desktop name is set\n"));
  EXPECT_THAT(result.out, HasSubstr("\n1 problem, 2 warnings; "));
  // The report goes to standard output, and only this one-line summary goes to standard error.
  EXPECT_EQ(result.err, "mureval-settings: found a problem; its fix is shown above\n");
}

TEST_F(DoctorToolTest, AsksTheUserManagerAndPrintsTheImportForAMissingDisplay) {
  ASSERT_FALSE(server_.display().empty());
  tool_.environment["DISPLAY"] = server_.display();
  installAnsweringSystemctl();
  // The next run is worked out from a clock and printed in local time, so the zone is fixed for
  // the "UTC" in the pattern to match.
  tool_.environment["TZ"] = "UTC";
  const auto result = tool_.run({"doctor", "--offline"});
  EXPECT_EQ(result.status, 1);
  // The date of the next run changes with each test run, so it is matched by shape only. The
  // distance is fixed: 7200 seconds are 120 minutes. The last run is the text the fake printed,
  // repeated unchanged.
  EXPECT_THAT(result.out,
              testing::ContainsRegex("\nok      Schedule: Enabled is true; mureval.timer is "
                                     "enabled and active, next run [A-Z][a-z]{2} "
                                     "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC "
                                     "\\(in 120 minutes\\), last run Fri 2026-12-18 18:00:00 "
                                     "UTC\n"));
  // The fake manager's environment holds only HOME and LANG, so a timer run would find no backend
  // although this session gets x11. That difference alone makes the exit status 1.
  EXPECT_THAT(result.out,
              HasSubstr("\nproblem Schedule: timer runs would choose none (neither DISPLAY nor "
                        "WAYLAND_DISPLAY nor a desktop name is set) instead of x11\n"
                        "          fix: Run systemctl --user import-environment DISPLAY in the "
                        "session, or have the session do it at login"));
  // Both the number and the order of calls are fixed: one call fetches all timer properties
  // together, and a second one reads the environment.
  EXPECT_THAT(tool_.systemctlCalls(),
              testing::ElementsAre(
                  "--user show mureval.timer -p UnitFileState,ActiveState,"
                  "NextElapseUSecRealtime,NextElapseUSecMonotonic,LastTriggerUSec",
                  "--user show-environment"));
}

// The tool finds the modules relative to its own program, as the agent does:
// copied without them, it names the places and how its layout gets them.
TEST_F(DoctorToolTest, WithoutItsModulesTheDesktopCheckNamesThePlacesAndTheFix) {
  ASSERT_FALSE(server_.display().empty());
  tool_.environment["DISPLAY"] = server_.display();
  const std::string root = tool_.root();
  const struct {
    const char* name;
    // Where the copy lies decides where modules are sought: usr/bin leads to usr/lib/mureval, and
    // build/tools/settings leads to build/tools/lib/mureval.
    std::string program;
    std::string marker;  // made beside the copy; empty: none
    std::string wantFix;
    std::string wantFirstPlace;
  } kCases[] = {
      {"installed", root + "/usr/bin/mureval-settings", "",
       "Reinstall the mureval package (sudo apt install --reinstall mureval), which puts the "
       "desktop modules in " + root + "/usr/lib/mureval.",
       root + "/usr/lib/mureval/mureval-desktop-x11.so: "},
      {"build tree", root + "/build/tools/settings/mureval-settings", root + "/build/CMakeCache.txt",
       "Build the desktop modules in this build tree (cmake --build " + root +
           "/build --target mureval_desktop_module mureval_desktop_x11_module).",
       root + "/build/tools/lib/mureval/mureval-desktop-x11.so: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path program(c.program);
    std::filesystem::create_directories(program.parent_path());
    // A real copy is needed, because a link could be resolved back to the built program, whose
    // modules exist.
    std::filesystem::copy_file(MUREVAL_SETTINGS_PROGRAM, program);
    // CMakeCache.txt must be there before the run: it is the only file that sets the build tree
    // row apart, and that row expects a build command where the other expects a reinstall.
    if (!c.marker.empty()) writeText(c.marker, "");
    const auto result = tool_.runProgram({c.program, "doctor", "--offline"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("\nproblem Desktop: the X11 root window backend (DISPLAY "
                                      "is set, no desktop named), but its desktop module cannot "
                                      "be loaded\n          fix: " + c.wantFix + "\n"));
    EXPECT_THAT(result.out, HasSubstr("cannot load the desktop module mureval-desktop.so: " +
                                      c.wantFirstPlace));
    // The folder of the program itself is also tried, after another place, as the leading "; "
    // shows.
    EXPECT_THAT(result.out, HasSubstr("; " + program.parent_path().string() +
                                      "/mureval-desktop.so: cannot open shared object file"));
  }
}

TEST_F(DoctorToolTest, RefusesOtherArguments) {
  // The first element spells out its type so that the list's element type can be deduced; the
  // second can then be a plain braced list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"doctor", "--online"}, {"doctor", "--offline", "x"}}) {
    SCOPED_TRACE(args.back());
    const auto result = tool_.run(args);
    EXPECT_EQ(result.status, 1);
    // Nothing on standard output shows that the arguments are refused before any check prints a
    // result.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "mureval-settings: usage: mureval-settings doctor [--offline]\n");
  }
}

}  // namespace

}  // namespace mureval
