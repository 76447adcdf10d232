#include "util/date_formatter.h"

#include <unicode/fpositer.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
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

// The TZ value of the process, absent when TZ is unset.
std::optional<std::string> processZoneSetting() {
  const char* setting = std::getenv("TZ");
  if (setting == nullptr) return std::nullopt;
  return std::string(setting);
}

// Makes `setting` the process's TZ (unset when absent) and has the C library read it.
void applyZoneSetting(const std::optional<std::string>& setting) {
  if (setting) {
    setenv("TZ", setting->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Seconds east of Greenwich that the C library's local time is ahead by at
// `time`, under the TZ of the process now; nullopt when it cannot place it.
std::optional<long> libcOffset(std::time_t time) {
  tzset();  // localtime_r need not look at TZ itself; unchanged, this only compares it
  std::tm fields{};
  if (localtime_r(&time, &fields) == nullptr) return std::nullopt;
  return fields.tm_gmtoff;
}

// The offset at `time` under `zone`, the TZ a formatter was made with. When
// TZ has changed since, `zone` is put back for the call and the current value
// restored after it.
std::optional<long> offsetInZone(const std::optional<std::string>& zone, std::time_t time) {
  const std::optional<std::string> current = processZoneSetting();
  if (current == zone) return libcOffset(time);
  applyZoneSetting(zone);
  const std::optional<long> offset = libcOffset(time);
  applyZoneSetting(current);
  return offset;
}

}  // namespace

class DateFormatter::Renderer : public icu::SimpleDateFormat {
 public:
  using icu::SimpleDateFormat::SimpleDateFormat;
  Renderer(const Renderer&) = default;
  Renderer* copy() const { return new Renderer(*this); }
};

DateFormatter::DateFormatter(std::string pattern) : zone_(processZoneSetting()) {
  UErrorCode status = U_ZERO_ERROR;
  // en_US_POSIX: the Gregorian calendar and ASCII digits, whatever the
  // user's locale. ICU renders in UTC the instant moved by the C library's
  // offset, so local time is exactly the C library's for every TZ it reads.
  auto formatter =
      std::make_unique<Renderer>(icuPattern(pattern), icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return;
  formatter->adoptTimeZone(new icu::SimpleTimeZone(0, icu::UnicodeString(u"UTC")));
  formatter_ = std::move(formatter);
}

DateFormatter::DateFormatter(const DateFormatter& other)
    : formatter_(other.formatter_ ? other.formatter_->copy() : nullptr), zone_(other.zone_) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this != &other) {
    formatter_.reset(other.formatter_ ? other.formatter_->copy() : nullptr);
    zone_ = other.zone_;
  }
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
  const std::optional<long> offset = offsetInZone(zone_, system_clock::to_time_t(wholeSeconds));
  if (!offset) return {};
  const auto millisecondsSinceEpoch =
      duration_cast<milliseconds>(wholeSeconds.time_since_epoch() + seconds{*offset}).count() +
      fraction / 1000000;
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
