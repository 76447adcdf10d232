/*
 * Feeds parseDownloadInterval() tables of interval texts and checks both of its outcomes. An
 * accepted text yields three forms of one interval: its length in seconds, the span that goes into
 * a systemd timer, and a canonical phrase. A refused text yields a message that starts with the
 * quoted input and goes on with one of three reasons.
 */
#include "tools/settings/download_interval.h"

#include <gtest/gtest.h>

namespace mureval {

TEST(DownloadIntervalTest, ReadsTheAcceptedForms) {
  // The span keeps the unit of the text instead of reducing it: 525600 minutes and 365 days are
  // both 31536000 seconds, yet they give 525600min and 365d. Leading zeros are dropped, and the
  // canonical phrase turns "1 hours" into "1 hour".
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
    ASSERT_TRUE(interval.ok()) << interval.message();
    EXPECT_EQ(interval->seconds, c.seconds);
    EXPECT_EQ(interval->timeSpan, c.timeSpan);
    EXPECT_EQ(interval->canonical, c.canonical);
  }
}

TEST(DownloadIntervalTest, RefusesEverythingElseSayingWhy) {
  const char* const kForms =
      "is not an interval; use \"every N minutes\", \"every N hours\", \"every N days\", "
      "\"every hour\", \"every day\", \"hourly\" or \"daily\"";
  const char* const kTooLong = "is longer than the 365-day limit (8760 hours, 525600 minutes)";
  const char* const kTooShort = "is shorter than 1 minute, the least";
  // A newline is refused even in places where the accepted cases allow a blank or a tab. The
  // 20-digit count does not fit in 64 bits and must still be reported as too long, not wrap round
  // into the range.
  const struct {
    const char* text;
    const char* why;
  } kCases[] = {
      {"", kForms}, {"every", kForms}, {"every 6", kForms}, {"6 hours", kForms},
      {"6h", kForms}, {"weekly", kForms}, {"every week", kForms}, {"every minute", kForms},
      {"every hours", kForms}, {"every -1 hours", kForms}, {"every +6 hours", kForms},
      {"every 1.5 hours", kForms}, {"every six hours", kForms},
      {"every 6 hours please", kForms}, {"every 6 hours\n", kForms}, {"every\n6 hours", kForms},
      {"every 6 seconds", kForms}, {"hourly daily", kForms},
      {"every 0 hours", kTooShort}, {"every 000 minutes", kTooShort},
      {"every 366 days", kTooLong}, {"every 400 days", kTooLong}, {"every 8761 hours", kTooLong},
      {"every 525601 minutes", kTooLong}, {"every 99999999999999999999 days", kTooLong},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto interval = parseDownloadInterval(c.text);
    ASSERT_FALSE(interval.ok());
    EXPECT_EQ(interval.message(), "\"" + std::string(c.text) + "\" " + c.why);
  }
}

}  // namespace mureval
