#include "util/date_formatter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// The zone is the one in force when the formatter was made, with each
// instant's own offset; rendering leaves the process's TZ as it found it.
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
  setenv("TZ", "Europe/Berlin", 1);
  const DateFormatter berlin("MM-dd HH:mm");
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(utc.format(testClock()), "13:05");
  // A copy kept across a change of TZ still changes its offset with the seasons.
  const DateFormatter copy = berlin;
  EXPECT_EQ(copy.format(sys_days{year{2024} / 1 / 15} + hours{12}), "01-15 13:00");
  EXPECT_EQ(copy.format(sys_days{year{2024} / 7 / 15} + hours{12}), "07-15 14:00");
  EXPECT_STREQ(std::getenv("TZ"), "UTC");
  const std::time_t noon = system_clock::to_time_t(sys_days{year{2024} / 7 / 15} + hours{12});
  std::tm fields{};
  localtime_r(&noon, &fields);
  EXPECT_EQ(fields.tm_gmtoff, 0);  // and the C library is back in the process's zone
}

long libcOffset(system_clock::time_point when) {
  const std::time_t time = system_clock::to_time_t(when);
  std::tm fields{};
  localtime_r(&time, &fields);
  return fields.tm_gmtoff;
}

// What the C library renders for `when` under the TZ now in force.
std::string libcStamp(system_clock::time_point when) {
  const std::time_t time = system_clock::to_time_t(when);
  std::tm fields{};
  localtime_r(&time, &fields);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields));
}

// The stamps of a formatter made under the TZ now in force that differ from
// the C library's: at noon on every day of two years, and on each side of
// every hour of a day on which the offset changes.
int mismatchesWithLibc() {
  const DateFormatter formatter("yyyy-MM-dd HH:mm:ss");
  std::vector<sys_seconds> instants;
  for (const auto first : {sys_days{year{2024} / 1 / 1}, sys_days{year{2041} / 1 / 1}}) {
    for (auto day = sys_seconds{first}; day < first + days{366}; day += days{1}) {
      instants.push_back(day + hours{12});
      if (libcOffset(day) == libcOffset(day + days{1})) continue;
      for (auto hour = day; hour <= day + days{1}; hour += hours{1}) {
        instants.insert(instants.end(), {hour - seconds{1}, hour});
      }
    }
  }
  int mismatches = 0;
  for (const auto instant : instants) {
    const std::string want = libcStamp(instant);
    const std::string got = formatter.format(instant);
    if (got != want && ++mismatches <= 3) ADD_FAILURE() << got << " where libc gives " << want;
  }
  return mismatches;
}

void setZone(const std::optional<std::string>& zone) {
  if (zone) {
    setenv("TZ", zone->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Every form of TZ the C library reads (a zone name with or without ':', a
// zone file by its path, a copy of one outside any zoneinfo folder, a POSIX
// rule with or without daylight time and its dates, switch times below 0 or
// past 24 hours, text it takes for UTC, TZ unset) gives the stamps the C
// library gives, in both years and on both sides of every change.
TEST(DateFormatterTest, ReadsTZAsTheCLibraryDoes) {
  const std::string copy = testing::TempDir() + "localtime-copy";
  {
    std::ifstream in("/usr/share/zoneinfo/America/New_York", std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    ASSERT_TRUE(in && out) << "no zone file to copy";
  }
  const std::optional<std::string> kZones[] = {
      std::nullopt, "UTC", "UTC0", "", "JST-9", "EST5", "IST-5:30", "<+0330>-3:30", "<-03>3",
      "EST5EDT", "Europe/Berlin", ":Europe/Berlin", ":America/New_York", "America/New_York",
      "/usr/share/zoneinfo/Asia/Tokyo", ":/usr/share/zoneinfo/Europe/London",
      "/usr/share/zoneinfo/posix/Australia/Sydney", ":" + copy, copy, "Australia/Sydney",
      "CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3",
      "NZST-12NZDT-13,M9.5.0,M4.1.0/3", "XST3XDT,J60/1:30,J300", "AAA3BBB,M3.5.0/-2,M10.5.0/-1",
      "WART4WARST,J1/0,J365/25", "CET-1CEST", "Nonsense", "Nowhere/Unknown"};
  for (const auto& zone : kZones) {
    SCOPED_TRACE(zone.value_or("(unset)"));
    setZone(zone);
    EXPECT_EQ(mismatchesWithLibc(), 0);
  }
  // Daylight time without its dates and without a posixrules file to take them from.
  const std::string noRules = testing::TempDir() + "zones-without-posixrules";
  mkdir(noRules.c_str(), 0700);
  setenv("TZDIR", noRules.c_str(), 1);
  for (const char* zone : {"CET-1CEST", "XST3XDT2"}) {
    SCOPED_TRACE(zone);
    setZone(zone);
    EXPECT_EQ(mismatchesWithLibc(), 0);
  }
  unsetenv("TZDIR");
  setZone("UTC");
}

}  // namespace

}  // namespace mureval
