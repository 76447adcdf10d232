/*
 * Checks the text of the systemd drop-in made from a parsed interval, and that its first-run delay
 * agrees with the timer unit in the source tree.
 */
#include "tools/settings/timer_drop_in.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mureval {

using testing::HasSubstr;

TEST(TimerDropInTest, ClearsTheUnitsTimersThenSetsBothAgain) {
  const auto interval = parseDownloadInterval("every 90 minutes");
  ASSERT_TRUE(interval.ok());
  // The empty assignments must come first: systemd adds timer settings up, and an empty one clears
  // those read before. The span stays 90min, as typed.
  EXPECT_EQ(timerDropInText(*interval),
            "# Written by mureval-settings from DownloadInterval (every 90 minutes).\n"
            "[Timer]\n"
            "OnActiveSec=\n"
            "OnUnitActiveSec=\n"
            "OnActiveSec=1min\n"
            "OnUnitActiveSec=90min\n");
}

TEST(TimerDropInTest, KeepsTheUnitsFirstRunDelay) {
  // The drop-in clears OnActiveSec too, so it must give the value the unit
  // file has.
  std::ifstream unit(std::string(std::getenv("MUREVAL_SOURCE_DIR")) + "/data/systemd/mureval.timer");
  std::stringstream text;
  text << unit.rdbuf();
  EXPECT_THAT(text.str(), HasSubstr("\nOnActiveSec=" + std::string(kFirstRunDelay) + "\n"));
}

}  // namespace mureval
