// swaybg's process: started so that it belongs to no one here, and judged
// drawn only once it holds a connection and has gone quiet.

#include "platform/linux/desktop/wlroots/swaybg_process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <sstream>

#include "platform/linux/desktop/wlroots/swaybg_record.h"
#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Field `n` (from 1) of /proc/<pid>/stat, counted after the command name.
std::string statField(pid_t pid, int n) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or a closing one, so the
  // last is searched for. Two further on is field 3, where the count starts: n must be at least 3,
  // and 4 gives the parent's pid. The process must still have its entry in /proc.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= n; ++i) rest >> field;
  return field;
}

bool eventually(const std::function<bool()>& done) {
  for (const auto end = Clock::now() + 5s; Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // A last look, for a condition that came true during the final sleep.
  return done();
}

class SwaybgProcessTest : public testing::Test {
 protected:
  // The processes are not children of the test, so it cannot wait for them; without the kill the
  // sleeping ones would stay for up to a minute and the busy one for good.
  ~SwaybgProcessTest() override {
    for (const pid_t pid : started_) kill(pid, SIGKILL);
  }
  pid_t start(const std::vector<std::string>& argv) {
    const Result<pid_t> pid = startDetached(argv, {"PATH=/usr/bin:/bin", "MARK=seen"});
    EXPECT_TRUE(pid.ok()) << pid.message();
    // A failed start must not be recorded: kill() with -1 signals every process the user may
    // signal, and the destructor would send it SIGKILL.
    if (!pid.ok()) return -1;
    started_.push_back(*pid);
    return *pid;
  }
  platform_test::TempDir dir_;
  std::vector<pid_t> started_;
};

TEST_F(SwaybgProcessTest, StartsInASessionOfItsOwnWithTheGivenArgumentsAndEnvironment) {
  const std::string out = dir_ / "out";
  // After -c and the script, sh takes the next words as $0, $1 and $2, so "a b" shows that a space
  // does not split an argument. exec keeps the pid, which the checks below look up.
  const pid_t pid = start({"/bin/sh", "-c", "echo \"$0 $1 $MARK\" > \"$2\"; exec sleep 60",
                           "a b", "c", out});
  ASSERT_GT(pid, 0);
  // The shell creates the file before echo fills it, so the wait is for content and not for the
  // file.
  ASSERT_TRUE(eventually([&] { return !platform_test::readFile(out).empty(); }));
  EXPECT_EQ(platform_test::readFile(out), "a b c seen\n");
  // A new session whose leader has ended: no terminal of ours, and none
  // it could take.
  EXPECT_NE(getsid(pid), getsid(0));
  EXPECT_NE(getsid(pid), pid);
  EXPECT_NE(statField(pid, 4), std::to_string(getpid()));  // not our child
}

// The caller learns of a program that did not start from the result itself, with the path and the
// system's reason. An empty argument list is an error too.
TEST_F(SwaybgProcessTest, AProgramThatCannotRunIsAnError) {
  const Result<pid_t> missing = startDetached({dir_ / "no-such-swaybg"}, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), dir_ / "no-such-swaybg" + ": No such file or directory");
  EXPECT_FALSE(startDetached({}, {}).ok());
}

TEST_F(SwaybgProcessTest, DrawnOnlyWhenConnectedAndQuiet) {
  // Holds a socket and sleeps, as swaybg does once its picture is committed.
  const pid_t idle = start({"/usr/bin/python3", "-c",
                            "import socket, time; s = socket.socketpair(); time.sleep(60)"});
  // Quiet, but with no connection.
  const pid_t unconnected = start({"/bin/sleep", "60"});
  // Connected and forever busy.
  const pid_t busy = start({"/usr/bin/python3", "-c", "import socket; s = socket.socketpair()\n"
                                                      "while True: pass"});
  // Ends by itself at once, so there is nothing left to go quiet.
  const pid_t ending = start({"/bin/true"});
  ASSERT_GT(idle, 0);
  ASSERT_GT(unconnected, 0);
  ASSERT_GT(busy, 0);
  ASSERT_GT(ending, 0);
  // A longer limit than below, because Python has to start before it holds its socket.
  EXPECT_TRUE(waitUntilDrawn(idle, 5s).ok());
  const struct {
    const char* name;
    pid_t pid;
    const char* want;
  } kNotDrawn[] = {
      {"no connection", unconnected, "swaybg did not finish drawing in time"},
      {"busy", busy, "swaybg did not finish drawing in time"},
      {"ended", ending, "swaybg ended before it drew the picture"},
  };
  for (const auto& c : kNotDrawn) {
    SCOPED_TRACE(c.name);
    const auto began = Clock::now();
    // A process that lives on uses up the whole 600 ms, while the ended one has a message of its
    // own and is not reported as slow.
    EXPECT_EQ(waitUntilDrawn(c.pid, 600ms).message(), c.want);
    EXPECT_LT(Clock::now() - began, 2s);
  }
}

// The path keeps its $(x) and its space unquoted, since each word is an argument of its own and no
// shell reads it.
TEST(SwaybgCommandTest, TheOutputAndPictureAreWordsOfTheirOwn) {
  EXPECT_EQ(swaybgCommand("/usr/bin/swaybg", "HDMI-A-1", "/p/$(x) y.jpg"),
            (std::vector<std::string>{"/usr/bin/swaybg", "-o", "HDMI-A-1", "-i", "/p/$(x) y.jpg",
                                      "-m", "fill"}));
  // The environment is built from chosen names: DISPLAY is left out, and the order is fixed
  // whatever the lookup holds.
  EXPECT_EQ(swaybgEnvironment(desktop_test::lookupIn({{"WAYLAND_DISPLAY", "wayland-1"},
                                                      {"XDG_RUNTIME_DIR", "/run/user/7"},
                                                      {"DISPLAY", ":0"}})),
            (std::vector<std::string>{"XDG_RUNTIME_DIR=/run/user/7", "WAYLAND_DISPLAY=wayland-1"}));
}

}  // namespace

}  // namespace mureval
