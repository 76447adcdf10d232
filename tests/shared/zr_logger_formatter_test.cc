// Kept in a binary of its own: the formatters of the log functions live for
// the whole process, so this must be the first log call the process makes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fake/fake_platform_services.h"
#include "shared/zr_logger.h"
#include "tests/shared/test_clock.h"

namespace mureval {

namespace {

// Each function makes its own formatter at its first call, with the time zone
// of that moment, and keeps it: none is shared, none is made afresh per call.
// Every function's first call comes in a zone of its own, so any sharing shows.
TEST(ZRLoggerFormatterTest, EachFunctionKeepsItsOwnFormatter) {
  FakePlatformServices platform;
  platform.clock = testClock();
  ZRFileLog(platform, "", "a");  // UTC, 13:05
  setenv("TZ", "JST-9", 1);
  ZRErrFileLog(platform, "", "b");  // 22:05
  setenv("TZ", "EST5", 1);
  ZRLog(platform, "c");  // 08:05
  ZRFileLog(platform, "", "d");
  setenv("TZ", "UTC", 1);
  ZRErrFileLog(platform, "", "e");
  ZRLog(platform, "f");
  EXPECT_EQ(platform.standardOutput,
            "\n[2024-03-05 13:05:09.123] a\n"
            "\n[2024-03-05 08:05:09.123] c\n"
            "\n[2024-03-05 13:05:09.123] d\n"
            "\n[2024-03-05 08:05:09.123] f\n");
  EXPECT_EQ(platform.standardError,
            "\n[2024-03-05 22:05:09.123] b\n"
            "\n[2024-03-05 22:05:09.123] e\n");
}

}  // namespace

}  // namespace mureval
