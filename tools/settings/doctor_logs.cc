// The logs check: the folder "filelog" runs write to, and the last entry of
// each log file.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "shared/setting_keys.h"
#include "tools/settings/doctor.h"

namespace mureval {

namespace {

using Clock = std::chrono::system_clock;

// The order matters: checkLogs uses the same indexes for its results and takes index 1 as the
// error log.
const std::string* const kLogNames[] = {&kNormalLogName, &kErrorLogName};

// Only the end of a log is read: the last entry lies there.
constexpr std::streamoff kTailBytes = std::streamoff{64} * 1024;

// "yyyy-MM-dd HH:mm:ss.SSS" then "]": the stamp of an entry.
constexpr std::size_t kStampLength = 23;

// Does no bounds check of its own, so the caller must know that the text reaches at + count.
// parseStamp tests the length first for this reason.
bool isDigits(std::string_view text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Expects digits already confirmed by isDigits; "042" gives 42.
int number(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// The stamp at the start of `text` in the local time zone, as the log writer
// renders it; nullopt when `text` does not start with one followed by "]".
std::optional<Clock::time_point> parseStamp(std::string_view text) {
  // At least 24 characters are needed, 23 for the stamp and one for the bracket. This test also
  // makes the fixed positions read below valid.
  if (text.size() < kStampLength + 1 || text[kStampLength] != ']') return std::nullopt;
  if (!isDigits(text, 0, 4) || text[4] != '-' || !isDigits(text, 5, 2) || text[7] != '-' ||
      !isDigits(text, 8, 2) || text[10] != ' ' || !isDigits(text, 11, 2) || text[13] != ':' ||
      !isDigits(text, 14, 2) || text[16] != ':' || !isDigits(text, 17, 2) || text[19] != '.' ||
      !isDigits(text, 20, 3)) {
    return std::nullopt;
  }
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0, so "2024-03" becomes 124 and 2.
  fields.tm_year = number(text, 0, 4) - 1900;
  fields.tm_mon = number(text, 5, 2) - 1;
  fields.tm_mday = number(text, 8, 2);
  fields.tm_hour = number(text, 11, 2);
  fields.tm_min = number(text, 14, 2);
  fields.tm_sec = number(text, 17, 2);
  fields.tm_isdst = -1;  // whatever the zone's rule was on that day
  const std::time_t seconds = std::mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  // std::tm holds whole seconds, so the milliseconds are added afterwards. They decide which log
  // is newer when both have an entry in the same second.
  return Clock::from_time_t(seconds) + std::chrono::milliseconds(number(text, 20, 3));
}

// Opening at the end makes tellg return the size. An empty file gives an empty string, while
// nullopt means that the file could not be opened.
std::optional<std::string> readTail(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const std::streamoff size = file.tellg();
  // A file of 100,000 bytes is read from offset 34,464. The tail may begin in the middle of an
  // entry, which lastLogEntry tolerates because it looks for the start of a line.
  file.seekg(size > kTailBytes ? size - kTailBytes : 0);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string plural(long long count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + " ago";
}

}  // namespace

// Searches backwards for a line that starts with "[" and a valid stamp, so bracketed lines inside
// a message are passed over. An entry counts when a newline precedes it, and just its first line
// is returned.
std::optional<LogEntry> lastLogEntry(const std::string& logText) {
  std::size_t at = logText.size();
  while (at > 0) {
    // Starting at at - 1 makes each round look strictly before the previous match, so the loop
    // ends. A match at position 0 that has no valid stamp also ends it.
    at = logText.rfind("\n[", at - 1);
    if (at == std::string::npos) return std::nullopt;
    const std::string_view rest = std::string_view(logText).substr(at + 2);
    if (const auto stamp = parseStamp(rest)) {
      // The search starts after the newline at `at`. With at = 10 and end = 60, the entry is the
      // 49 characters from 11 to 59; without a closing newline it runs to the end of the text.
      const std::size_t end = logText.find('\n', at + 1);
      return LogEntry{logText.substr(at + 1, end == std::string::npos ? end : end - at - 1),
                      *stamp};
    }
  }
  return std::nullopt;
}

std::string describeAge(Clock::duration age) {
  using namespace std::chrono;
  // Tested on the full duration, because converting half a second in the future to whole seconds
  // would give 0 and read as "just now".
  if (age < seconds(0)) return "in the future (the clock was changed?)";
  const long long secondsOld = duration_cast<seconds>(age).count();
  if (secondsOld < 60) return "just now";
  // Units are rounded down: 3599 seconds are "59 minutes ago" and 90,000 seconds are "1 day ago".
  if (secondsOld < 3600) return plural(secondsOld / 60, "minute");
  if (secondsOld < 86400) return plural(secondsOld / 3600, "hour");
  return plural(secondsOld / 86400, "day");
}

Checklist checkLogs(const std::string& logFolder, Clock::time_point now) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined is treated like a
  // missing folder.
  if (!std::filesystem::is_directory(logFolder, error)) {
    return {warningCheck("Logs: " + logFolder + "/ does not exist, so runs with \"filelog\" "
                         "(the timer's) write their entries nowhere",
                         "Run mureval-settings enable, which creates it, or create it with "
                         "mkdir -p " + logFolder + ".")};
  }
  std::vector<std::string> facts;
  std::optional<LogEntry> last[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& name = *kLogNames[i];
    const auto text = readTail(logFolder + "/" + name);
    // A log that cannot be opened is reported as a fact and does not change the verdict. It leaves
    // last[i] empty, which the comparison below allows for.
    if (!text) {
      facts.push_back(name + ": no entries yet");
      continue;
    }
    last[i] = lastLogEntry(*text);
    facts.push_back(last[i] ? name + ": last entry " + describeAge(now - last[i]->stamp) + ": " +
                                  last[i]->text
                            : name + ": holds no entry");
  }
  // An error counts when its log alone has an entry or when its stamp is strictly newer. With an
  // error at 10:00 and a normal entry at 10:05 the check is ok; equal stamps are ok too.
  const bool errorIsLatest = last[1] && (!last[0] || last[1]->stamp > last[0]->stamp);
  if (errorIsLatest) {
    return {warningCheck("Logs: the latest entry is an error, " +
                             describeAge(now - last[1]->stamp) + ": " + last[1]->text,
                         "The checks above point at its cause; once it is fixed, the next run "
                         "logs its picture to " + kNormalLogName + ".",
                         std::move(facts))};
  }
  return {okCheck("Logs: " + logFolder + "/ exists", std::move(facts))};
}

}  // namespace mureval
