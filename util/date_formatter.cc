#include "util/date_formatter.h"

#include <unicode/fpositer.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>

namespace mureval {

namespace {

// Our patterns know seven letters; ICU reads every ASCII letter as a field
// ("Z" is the zone offset, "a" the AM/PM marker). Every other letter is
// quoted so that it stays the literal it always was here.
icu::UnicodeString icuPattern(std::string_view pattern) {
  std::string out;
  bool quoted = false;
  for (const char c : pattern) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == '\'') {
      quoted = !quoted;  // "''" toggles twice: ICU reads it as one quote
    } else if (letter && !quoted && std::string_view("yMdHmsS").find(c) == std::string_view::npos) {
      out += '\'';
      out += c;
      out += '\'';
      continue;
    }
    out += c;
  }
  return icu::UnicodeString::fromUTF8(out);
}

// The first `width` digits of the fraction of a second, zeros past the ninth.
// ICU knows milliseconds only, so it would write zeros from the fourth on.
std::string fractionDigits(long long nanoseconds, int width) {
  std::string digits = std::to_string(nanoseconds);
  digits.insert(0, 9 - digits.size(), '0');
  digits.resize(static_cast<std::size_t>(width), '0');
  return digits;
}

// The ICU zone of a zone file, named by its place under a zoneinfo folder
// (so /etc/localtime, a link to .../zoneinfo/Europe/Berlin, is
// "Europe/Berlin"); nullptr when there is no such file or ICU knows no zone
// of that name.
std::unique_ptr<icu::TimeZone> zoneOfFile(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return nullptr;
  std::string_view name(resolved);
  const std::size_t at = name.rfind("zoneinfo/");
  if (at == std::string_view::npos) return nullptr;
  name.remove_prefix(at + 9);
  for (const std::string_view variant : {"posix/", "right/"}) {
    if (name.starts_with(variant)) name.remove_prefix(variant.size());
  }
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  if (*zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

// One change between standard and daylight time, in ICU's terms: month from
// 0; with `dayOfWeek` 1 (Sunday) to 7, `day` is the week in the month (-1:
// the last); with `dayOfWeek` 0, `day` is the day of the month.
struct Change {
  int month = 0;
  int day = 0;
  int dayOfWeek = 0;
  int milliseconds = 7200000;  // 02:00 local time unless given
};

// A TZ text that names no zone file is a POSIX rule such as "JST-9",
// "UTC0" or "CET-1CEST,M3.5.0,M10.5.0/3", which the C library reads itself.
// ICU knows zones only by name (and TimeZone::detectHostTimeZone answers
// with /etc/localtime's zone for such a rule), so it is read here. Of the
// day forms, "Mm.w.d" and "Jn" are read; the rare zero-based "n" is not.
class PosixRule {
 public:
  explicit PosixRule(std::string_view text) : rest_(text) {}

  std::unique_ptr<icu::TimeZone> read(const icu::UnicodeString& id) {
    const std::optional<int> standard = name() ? offset() : std::nullopt;
    if (!standard) return nullptr;
    if (rest_.empty()) return std::make_unique<icu::SimpleTimeZone>(-*standard * 1000, id);
    if (!name()) return nullptr;
    const std::optional<int> daylight =
        rest_.empty() || rest_.front() == ',' ? std::optional(*standard - 3600) : offset();
    // With no dates given, the US rules at 02:00, as the C library has them
    // without a posixrules file (with one, it shifts them by twice the
    // distance between this zone's standard offset and New York's).
    if (rest_.empty()) rest_ = ",M3.2.0,M11.1.0";
    const std::optional<Change> start = skip(',') ? change() : std::nullopt;
    const std::optional<Change> end = start && skip(',') ? change() : std::nullopt;
    if (!daylight || !end || !rest_.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    auto zone = std::make_unique<icu::SimpleTimeZone>(
        -*standard * 1000, id, start->month, start->day, start->dayOfWeek, start->milliseconds,
        icu::SimpleTimeZone::WALL_TIME, end->month, end->day, end->dayOfWeek, end->milliseconds,
        icu::SimpleTimeZone::WALL_TIME, (*standard - *daylight) * 1000, status);
    if (U_FAILURE(status)) return nullptr;
    return zone;
  }

 private:
  bool skip(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // "<+0330>" or three letters or more.
  bool name() {
    if (skip('<')) {
      const std::size_t close = rest_.find('>');
      if (close == std::string_view::npos) return false;
      rest_.remove_prefix(close + 1);
      return true;
    }
    std::size_t letters = 0;
    while (letters < rest_.size() && std::isalpha(static_cast<unsigned char>(rest_[letters]))) {
      ++letters;
    }
    rest_.remove_prefix(letters);
    return letters >= 3;
  }

  // Up to three digits, at most `most`.
  std::optional<int> number(int most) {
    int value = 0;
    std::size_t digits = 0;
    while (digits < std::min<std::size_t>(rest_.size(), 3) &&
           std::isdigit(static_cast<unsigned char>(rest_[digits]))) {
      value = value * 10 + (rest_[digits++] - '0');
    }
    rest_.remove_prefix(digits);
    if (digits == 0 || value > most) return std::nullopt;
    return value;
  }

  // [+-]hh[:mm[:ss]] in seconds; positive west of Greenwich, as POSIX has it.
  std::optional<int> offset() {
    const int sign = skip('-') ? -1 : (skip('+'), 1);
    const std::optional<int> hours = number(167);
    if (!hours) return std::nullopt;
    int seconds = *hours * 3600;
    for (const int unit : {60, 1}) {
      if (!skip(':')) break;
      const std::optional<int> part = number(59);
      if (!part) return std::nullopt;
      seconds += *part * unit;
    }
    return sign * seconds;
  }

  // "Mm.w.d" or "Jn", then an optional "/time".
  std::optional<Change> change() {
    Change change;
    if (skip('M')) {
      const std::optional<int> month = number(12);
      const std::optional<int> week = month && skip('.') ? number(5) : std::nullopt;
      const std::optional<int> weekday = week && skip('.') ? number(6) : std::nullopt;
      if (!weekday || *month == 0 || *week == 0) return std::nullopt;
      change.month = *month - 1;
      change.day = *week == 5 ? -1 : *week;
      change.dayOfWeek = *weekday + 1;
    } else if (skip('J')) {
      // Day 1 to 365 with 29 February never counted: the same date every year.
      const std::optional<int> day = number(365);
      if (!day || *day == 0) return std::nullopt;
      static constexpr int kMonthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      change.day = *day;
      while (change.day > kMonthLengths[change.month]) change.day -= kMonthLengths[change.month++];
    } else {
      return std::nullopt;
    }
    if (skip('/')) {
      const std::optional<int> time = offset();
      if (!time) return std::nullopt;
      change.milliseconds = *time * 1000;
    }
    return change;
  }

  std::string_view rest_;
};

// The zone the C library renders local time in at this moment. As there, a
// TZ that names a zone file (":Europe/Berlin", "Europe/Berlin", a path)
// means that file, any other TZ is a POSIX rule, and without TZ it is
// /etc/localtime.
std::unique_ptr<icu::TimeZone> processZone() {
  const char* setting = std::getenv("TZ");
  if (setting == nullptr) {
    if (auto zone = zoneOfFile("/etc/localtime")) return zone;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
  }
  std::string_view value(setting);
  if (value.starts_with(':')) value.remove_prefix(1);
  const char* folder = std::getenv("TZDIR");
  const std::string file = value.starts_with('/') ? std::string(value)
                           : folder != nullptr    ? folder + ("/" + std::string(value))
                                                  : "/usr/share/zoneinfo/" + std::string(value);
  const icu::UnicodeString id = icu::UnicodeString::fromUTF8(setting);
  std::unique_ptr<icu::TimeZone> zone;
  if (!value.empty() && access(file.c_str(), R_OK) == 0) {
    zone = zoneOfFile(file);
  } else {
    zone = PosixRule(value).read(id);
  }
  if (zone) return zone;
  // A zone file ICU has no name for, or a text the C library takes for UTC:
  // the C library's standard offset, fixed.
  tzset();
  return std::make_unique<icu::SimpleTimeZone>(static_cast<std::int32_t>(-timezone * 1000), id);
}

}  // namespace

DateFormatter::DateFormatter(std::string pattern) {
  UErrorCode status = U_ZERO_ERROR;
  // en_US_POSIX: the Gregorian calendar and ASCII digits, whatever the
  // user's locale.
  auto formatter = std::make_unique<icu::SimpleDateFormat>(icuPattern(pattern),
                                                           icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return;
  formatter->adoptTimeZone(processZone().release());
  formatter_ = std::move(formatter);
}

DateFormatter::DateFormatter(const DateFormatter& other)
    : formatter_(other.formatter_ ? other.formatter_->clone() : nullptr) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this != &other) formatter_.reset(other.formatter_ ? other.formatter_->clone() : nullptr);
  return *this;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(std::chrono::system_clock::time_point when) const {
  if (!formatter_) return {};
  using namespace std::chrono;
  const auto wholeSeconds = floor<seconds>(when);
  const long long fraction = duration_cast<nanoseconds>(when - wholeSeconds).count();
  const auto millisecondsSinceEpoch =
      duration_cast<milliseconds>(wholeSeconds.time_since_epoch()).count() + fraction / 1000000;
  icu::UnicodeString text;
  icu::FieldPositionIterator fields;
  UErrorCode status = U_ZERO_ERROR;
  formatter_->format(static_cast<UDate>(millisecondsSinceEpoch), text, &fields, status);
  if (U_FAILURE(status)) return {};
  icu::FieldPosition field;
  while (fields.next(field)) {
    if (field.getField() != UDAT_FRACTIONAL_SECOND_FIELD) continue;
    const int width = field.getEndIndex() - field.getBeginIndex();
    text.replace(field.getBeginIndex(), width,
                 icu::UnicodeString::fromUTF8(fractionDigits(fraction, width)));
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace mureval
