#include "platform/linux/posix/program_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ProgramRun shell(const std::string& script) {
  ProgramRun run;
  run.argv = {"/bin/sh", "-c", script};
  run.environment = {"PATH=/usr/bin:/bin"};
  return run;
}

TEST(ProgramRunnerTest, ReportsHowTheProgramEnded) {
  const struct {
    const char* name;
    std::vector<std::string> argv;
    bool wantStarted;
    std::optional<int> wantExitCode;  // nullopt: ended by a signal
  } kCases[] = {
      {"success", {"/bin/true"}, true, 0},
      {"exit code", {"/bin/sh", "-c", "exit 3"}, true, 3},
      {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, true, std::nullopt},
      {"no such program", {"/nonexistent/program"}, false, std::nullopt},
      {"a bare name is not looked up", {"true"}, false, std::nullopt},
      {"no command", {}, false, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.argv = c.argv;
    const Result<ProgramExit> ended = runProgram(run);
    ASSERT_EQ(ended.ok(), c.wantStarted) << ended.message();
    if (!ended.ok()) continue;
    EXPECT_EQ(ended->exitCode(), c.wantExitCode);
    EXPECT_EQ(ended->succeeded(), c.wantExitCode == 0);
  }
}

TEST(ProgramRunnerTest, CapturesWhatIsAskedWithOnlyTheGivenEnvironment) {
  ProgramRun run = shell("echo \"out $GIVEN|$HOME\"; echo err >&2; cat; echo done");
  run.environment.push_back("GIVEN=yes");
  const platform_test::ScopedEnv home("HOME", "/home/not-passed");
  for (const auto& [output, errors] : {std::pair{ChildStream::kCapture, ChildStream::kCapture},
                                      std::pair{ChildStream::kCapture, ChildStream::kDiscard},
                                      std::pair{ChildStream::kDiscard, ChildStream::kCapture}}) {
    run.output = output;
    run.errors = errors;
    // `cat` reads the child's input: /dev/null, so it ends at once.
    const Result<ProgramExit> ended = runProgram(run);
    ASSERT_TRUE(ended.ok()) << ended.message();
    EXPECT_TRUE(ended->succeeded());
    EXPECT_EQ(ended->output, output == ChildStream::kCapture ? "out yes|\ndone\n" : "");
    EXPECT_EQ(ended->errors, errors == ChildStream::kCapture ? "err\n" : "");
  }
}

TEST(ProgramRunnerTest, SearchesOurPathWhenAsked) {
  ProgramRun run;
  run.argv = {"sh", "-c", "echo found"};
  run.searchPath = true;
  run.output = ChildStream::kCapture;
  const Result<ProgramExit> ended = runProgram(run);
  ASSERT_TRUE(ended.ok()) << ended.message();
  EXPECT_EQ(ended->output, "found\n");
}

// Whether `pid` still runs: present and not a zombie left for its reaper.
bool running(const std::string& pid) {
  const std::string stat = platform_test::readFile("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// A child past its time is killed and reaped within the limit: its PID is
// gone from /proc, not left as a zombie. With its group, what it started is
// killed too; a stream that such a grandchild keeps open holds the run no
// longer than the limit either.
TEST(ProgramRunnerTest, KillsAndReapsAChildPastItsTime) {
  const struct {
    const char* name;
    const char* script;  // $0 is the file that gets the PID to look for
    bool ownGroup;
  } kCases[] = {
      {"the child itself", "echo $$ > \"$0\"; exec sleep 30", false},
      {"its group", "sleep 30 & echo $! > \"$0\"; wait", true},
      {"a grandchild holding the output", "sleep 30 & echo $! > \"$0\"; exit 0", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform_test::TempDir dir;
    const std::string pidFile = dir / "pid";
    ProgramRun run = shell(c.script);
    run.argv.push_back(pidFile);
    run.output = ChildStream::kCapture;
    run.timeout = 300ms;
    run.ownProcessGroup = c.ownGroup;
    const auto started = Clock::now();
    const Result<ProgramExit> ended = runProgram(run);
    const auto took = Clock::now() - started;
    EXPECT_EQ(ended.message(), "/bin/sh did not finish in time");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    std::string pid = platform_test::readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    pid.pop_back();
    if (!c.ownGroup) {
      // Our own child: reaped before runProgram returned.
      EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "process " << pid << " remains";
      continue;
    }
    // A grandchild is another's to reap; it ends a moment after the signal.
    const auto killed = Clock::now();
    while (running(pid) && Clock::now() - killed < 1s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running(pid)) << "process " << pid << " runs on";
  }
}

}  // namespace

}  // namespace mureval
