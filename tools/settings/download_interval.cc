/*
 * Turns the text of a download interval into seconds, a systemd time span and a canonical phrase,
 * or into an error that quotes the text as it was typed. The text is split into lower-case words
 * and the number of words picks the form. Every accepted form ends in make, which applies the
 * limits and builds all three results.
 */
#include "tools/settings/download_interval.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace mureval {

const char* const kDownloadIntervalForms =
    "\"every N minutes\", \"every N hours\", \"every N days\", \"every hour\", "
    "\"every day\", \"hourly\" or \"daily\"";

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kLongest = 365 * kDay;

// Lower-case words split at spaces and tabs; other control characters stay
// inside a word and so make it unknown.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word.
      word.clear();
    } else {
      word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

struct Unit {
  std::string_view singular;
  std::string_view plural;
  std::int64_t seconds;
  std::string_view spanSuffix;
};
// The order matters: parseDownloadInterval takes kUnits[1] for "hourly" and kUnits[2] for "daily".
constexpr Unit kUnits[] = {
    {"minute", "minutes", kMinute, "min"},
    {"hour", "hours", kHour, "h"},
    {"day", "days", kDay, "d"},
};

const Unit* findUnit(std::string_view word) {
  for (const Unit& unit : kUnits) {
    if (word == unit.singular || word == unit.plural) return &unit;
  }
  return nullptr;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

Status notAnInterval(const std::string& text) {
  return Status::Error(quoted(text) + " is not an interval; use " + kDownloadIntervalForms);
}

Status tooLong(const std::string& text) {
  return Status::Error(quoted(text) + " is longer than the 365-day limit (8760 hours, " +
                       "525600 minutes)");
}

Result<DownloadInterval> make(const std::string& text, std::int64_t count, const Unit& unit) {
  if (count < 1) return Status::Error(quoted(text) + " is shorter than 1 minute, the least");
  // Dividing the limit instead of multiplying the count keeps a huge count from overflowing: for
  // hours 31536000 / 3600 = 8760, so 8760 passes and 8761 is too long.
  if (count > kLongest / unit.seconds) return tooLong(text);
  const std::string number = std::to_string(count);
  return DownloadInterval{count * unit.seconds, number + std::string(unit.spanSuffix),
                          "every " + number + " " +
                              std::string(count == 1 ? unit.singular : unit.plural)};
}

}  // namespace

Result<DownloadInterval> parseDownloadInterval(const std::string& text) {
  const auto w = words(text);
  if (w.size() == 1 && w[0] == "hourly") return make(text, 1, kUnits[1]);
  if (w.size() == 1 && w[0] == "daily") return make(text, 1, kUnits[2]);
  if (w.empty() || w[0] != "every") return notAnInterval(text);
  if (w.size() == 2) {
    const Unit* unit = findUnit(w[1]);
    // Without a number the unit must be singular, so "every hours" is refused, and so is "every
    // minute", which is not among the listed forms.
    if (unit == nullptr || w[1] != unit->singular || unit->seconds == kMinute) {
      return notAnInterval(text);
    }
    return make(text, 1, *unit);
  }
  if (w.size() != 3) return notAnInterval(text);
  const Unit* unit = findUnit(w[2]);
  if (unit == nullptr) return notAnInterval(text);
  const std::string& digits = w[1];
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // from_chars reads a leading minus, so signs are refused by hand. This test precedes the range
  // test: twenty nines are too long, but twenty nines followed by "x" are not an interval. words()
  // gives no empty word, so digits[0] exists.
  if (end != digits.data() + digits.size() || digits[0] == '+' || digits[0] == '-') {
    return notAnInterval(text);
  }
  if (error == std::errc::result_out_of_range) return tooLong(text);
  if (error != std::errc()) return notAnInterval(text);
  return make(text, count, *unit);
}

}  // namespace mureval
