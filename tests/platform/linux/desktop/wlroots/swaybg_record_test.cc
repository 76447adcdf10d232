// The record of the swaybg a run started, and how a later run tells that
// process from another that has its pid now.

#include "platform/linux/desktop/wlroots/swaybg_record.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mureval {

namespace {

TEST(SwaybgRecordTest, ReadsBackWhatItWroteAndRefusesTheRest) {
  const SwaybgInstance withUnit{"HEADLESS-1", 4242, 987654, "mureval-swaybg-x.service"};
  const SwaybgInstance detached{"DP-2", 77, 1, ""};
  for (const SwaybgInstance& instance : {withUnit, detached}) {
    EXPECT_EQ(parseSwaybgRecord(formatSwaybgRecord(instance)), instance);
  }
  const struct {
    const char* name;
    const char* text;
  } kRefused[] = {
      {"empty", ""},
      {"no output", "pid=12\nstart=3\nunit=\n"},
      {"no start", "output=A\npid=12\nunit=\n"},
      {"pid 1", "output=A\npid=1\nstart=3\n"},
      {"negative pid", "output=A\npid=-12\nstart=3\n"},
      {"pid with junk", "output=A\npid=12x\nstart=3\n"},
      {"twice the pid", "output=A\npid=12\npid=13\nstart=3\n"},
      {"a line without =", "output=A\npid=12\nstart=3\nrubbish\n"},
  };
  for (const auto& c : kRefused) {
    EXPECT_EQ(parseSwaybgRecord(c.text), std::nullopt) << c.name;
  }
}

TEST(SwaybgRecordTest, AnOutputNameStaysInsideTheFolder) {
  EXPECT_EQ(swaybgRecordPath("/run/u/mureval", "HEADLESS-1"), "/run/u/mureval/swaybg-HEADLESS-1");
  EXPECT_EQ(swaybgRecordPath("/r", "../x/y z"), "/r/swaybg-..%2Fx%2Fy%20z");
  EXPECT_EQ(swaybgRecordFolder([](const std::string&) { return std::optional<std::string>(); }),
            std::nullopt);
}

// A process is ours only with the pid and the start time both as recorded.
TEST(SwaybgRecordTest, AProcessIsKnownByItsPidAndStartTime) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  const std::optional<unsigned long long> ticks = processStartTicks(child);
  ASSERT_TRUE(ticks);
  EXPECT_EQ(processStartTicks(getpid()) <= ticks, true);
  EXPECT_TRUE(isRunning({"A", child, *ticks, ""}));
  EXPECT_FALSE(isRunning({"A", child, *ticks + 1, ""}));  // the pid, used again later
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(isRunning({"A", child, *ticks, ""}));
  EXPECT_EQ(processStartTicks(child), std::nullopt);
}

}  // namespace

}  // namespace mureval
