#include "util/date_formatter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/shared/test_clock.h"

namespace mureval {

namespace {

using namespace std::chrono;

TEST(DateFormatterTest, RendersPatterns) {
  const struct {
    const char* pattern;
    system_clock::time_point when;
    const char* want;
  } kCases[] = {
      {"yyyy-MM-dd HH:mm:ss.SSS", testClock(), "2024-03-05 13:05:09.123"},
      {"yyyyMMdd_HHmmss", testClock(), "20240305_130509"},
      // Fractional digits are truncated, never rounded up into the next second.
      {"ss.SSS", sys_days{year{2024} / 1 / 1} + seconds{59} + microseconds{999999}, "59.999"},
      {"S|SS|SSSSSS|SSSSSSSSSSS", testClock(), "1|12|123456|12345600000"},
      {"yy y yyyyy", testClock(), "24 2024 02024"},
      {"M d H m s", sys_days{year{2024} / 1 / 2} + hours{3} + minutes{4} + seconds{5},
       "1 2 3 4 5"},
      // Other letters and signs are copied; quoted text is literal, '' is one quote.
      {"'at' HH 'o''clock' '' Z!", testClock(), "at 13 o'clock ' Z!"},
      {"yyyy-MM-dd HH:mm:ss.SSS", sys_days{year{1969} / 12 / 31} + hours{23} + minutes{59} +
                                      seconds{59} + milliseconds{500},
       "1969-12-31 23:59:59.500"},
      {"", testClock(), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(DateFormatter(c.pattern).format(c.when), c.want);
  }
}

// The zone is the one in force when the formatter was made; rendering leaves
// the process's TZ as it found it.
TEST(DateFormatterTest, KeepsTheZoneItWasMadeIn) {
  const DateFormatter utc("HH:mm");
  setenv("TZ", "JST-9", 1);
  const DateFormatter tokyo("HH:mm");
  EXPECT_EQ(utc.format(testClock()), "13:05");
  EXPECT_STREQ(std::getenv("TZ"), "JST-9");
  EXPECT_EQ(tokyo.format(testClock()), "22:05");
  unsetenv("TZ");
  EXPECT_EQ(tokyo.format(testClock()), "22:05");
  EXPECT_EQ(std::getenv("TZ"), nullptr);
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(utc.format(testClock()), "13:05");
}

}  // namespace

}  // namespace mureval
