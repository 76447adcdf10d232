/*
 * Two tables pin down which interval texts are understood, with the seconds, systemd time span and
 * canonical wording they give, and which are refused.
 */
#include "tools/settings/download_interval.h"

#include <gtest/gtest.h>

namespace mureval {

// The canonical text keeps the unit, so 525600 minutes does not turn into 365 days, but it drops
// leading zeros and fits the plural to the number. Case, blanks and tabs do not matter.
TEST(DownloadIntervalTest, ReadsTheAcceptedForms) {
  const struct {
    const char* text;
    std::int64_t seconds;
    const char* timeSpan;
    const char* canonical;
  } kCases[] = {
      {"every 6 hours", 6 * 3600, "6h", "every 6 hours"},
      {"every 30 minutes", 1800, "30min", "every 30 minutes"},
      {"every 1 minute", 60, "1min", "every 1 minute"},
      {"every 1 hours", 3600, "1h", "every 1 hour"},
      {"every 2 days", 2 * 86400, "2d", "every 2 days"},
      {"every hour", 3600, "1h", "every 1 hour"},
      {"every day", 86400, "1d", "every 1 day"},
      {"hourly", 3600, "1h", "every 1 hour"},
      {"daily", 86400, "1d", "every 1 day"},
      {"  Every\t6   HOURS ", 6 * 3600, "6h", "every 6 hours"},
      {"every 007 minutes", 420, "7min", "every 7 minutes"},
      {"every 365 days", 365 * 86400, "365d", "every 365 days"},
      {"every 525600 minutes", 365 * 86400, "525600min", "every 525600 minutes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto interval = parseDownloadInterval(c.text);
    ASSERT_TRUE(interval.has_value());
    EXPECT_EQ(interval->seconds, c.seconds);
    EXPECT_EQ(interval->timeSpan, c.timeSpan);
    EXPECT_EQ(interval->canonical, c.canonical);
  }
}

// The upper limit is 365 days in whatever unit: 365 * 24 = 8760 hours pass as a length, so 8761 is
// the first refused. A newline is not accepted as a blank, and "every" without a number works for
// hour and day but not for minute.
TEST(DownloadIntervalTest, RefusesEverythingElse) {
  const char* const kCases[] = {
      "", "every", "every 6", "6 hours", "6h", "weekly", "every week", "every minute",
      "every hours", "every 0 hours", "every -1 hours", "every +6 hours", "every 1.5 hours",
      "every six hours", "every 6 hours please", "every 366 days", "every 8761 hours",
      "every 99999999999999999999 days", "every 6 hours\n", "every\n6 hours", "every 6 seconds",
      "hourly daily",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseDownloadInterval(text).has_value());
  }
}

}  // namespace mureval
