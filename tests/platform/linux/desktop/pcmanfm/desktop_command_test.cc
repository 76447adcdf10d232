/*
 * Runs real programs through runDesktopCommand with an empty environment lookup and checks the
 * Status it returns, for exit codes and for a time limit that runs out. The timeout case also
 * follows a grandchild through a pid file and /proc, since the Status alone can't show that it was
 * ended.
 */
#include "platform/linux/desktop/pcmanfm/desktop_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <string>

#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether `pid` still runs: present and not a zombie left for its reaper.
bool running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may itself hold spaces or ')', so the state letter is found from the
  // last ')': in "71 (sleep) S 70" it is two characters on.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST(RunDesktopCommandTest, AProgramThatNeverEndsIsKilledWithWhatItStarted) {
  platform_test::TempDir dir;
  const std::string pidFile = dir / "child.pid";
  const auto started = Clock::now();
  // The word after the script becomes the shell's $0, the pid file; `wait` keeps the shell alive
  // past the limit.
  const Status status = runDesktopCommand(
      {"/bin/sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile}, desktop_test::lookupIn({}),
      2s);
  const auto took = Clock::now() - started;
  EXPECT_EQ(status.message(), "/bin/sh did not finish in time");
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 5s);
  const std::string child = platform_test::readFile(pidFile);
  ASSERT_FALSE(child.empty());
  // Killed with its group; it ends a moment after the signal, unwaited for.
  const std::string pid = child.substr(0, child.find('\n'));
  const auto killed = Clock::now();
  while (running(pid) && Clock::now() - killed < 1s) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running(pid)) << "the program's own child runs on";
}

TEST(RunDesktopCommandTest, TheExitStatusDecides) {
  EXPECT_TRUE(runDesktopCommand({"/bin/true"}, desktop_test::lookupIn({}), 5s).ok());
  // The raw wait status is reported: exit code 1 sits in the second byte, so 1 * 256.
  EXPECT_EQ(runDesktopCommand({"/bin/false"}, desktop_test::lookupIn({}), 5s).message(),
            "/bin/false failed (status 256)");
  EXPECT_FALSE(runDesktopCommand({"/nonexistent/pcmanfm"}, desktop_test::lookupIn({}), 5s).ok());
}

}  // namespace

}  // namespace mureval
