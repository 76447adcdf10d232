#include "util/date_formatter.h"

#include <cstdlib>
#include <ctime>
#include <utility>

namespace mureval {

namespace {

std::optional<std::string> currentZoneSetting() {
  const char* zone = std::getenv("TZ");
  if (zone == nullptr) return std::nullopt;
  return std::string(zone);
}

// Makes the process's TZ the given one for the life of this object, so that
// localtime_r renders in the zone a formatter was made in. In the ordinary
// case, TZ unchanged since then, the environment is left alone.
class ScopedZone {
 public:
  explicit ScopedZone(const std::optional<std::string>& zone) : saved_(currentZoneSetting()) {
    swapped_ = saved_ != zone;
    if (swapped_) apply(zone);
    // localtime_r is not required to re-read TZ; tzset makes it do so.
    tzset();
  }
  ~ScopedZone() {
    if (!swapped_) return;
    apply(saved_);
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  static void apply(const std::optional<std::string>& zone) {
    if (zone) {
      setenv("TZ", zone->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  std::optional<std::string> saved_;
  bool swapped_ = false;
};

void appendPadded(std::string& out, long long value, std::size_t width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

bool isPatternLetter(char c) {
  return c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's' || c == 'S';
}

// One run of a pattern letter: `count` repeats of `letter`.
void appendField(std::string& out, char letter, std::size_t count, const std::tm& fields,
                 long long nanoseconds) {
  switch (letter) {
    case 'y':
      // "yy" is the year modulo 100; every other width pads the full year.
      if (count == 2) {
        appendPadded(out, (fields.tm_year + 1900LL) % 100, 2);
      } else {
        appendPadded(out, fields.tm_year + 1900LL, count);
      }
      return;
    case 'M': appendPadded(out, fields.tm_mon + 1, count); return;
    case 'd': appendPadded(out, fields.tm_mday, count); return;
    case 'H': appendPadded(out, fields.tm_hour, count); return;
    case 'm': appendPadded(out, fields.tm_min, count); return;
    case 's': appendPadded(out, fields.tm_sec, count); return;
    default: {
      // 'S': fractional seconds, the first `count` digits, truncated.
      std::string digits = std::to_string(nanoseconds);
      digits.insert(0, 9 - digits.size(), '0');
      if (count <= digits.size()) {
        out.append(digits, 0, count);
      } else {
        out += digits;
        out.append(count - digits.size(), '0');
      }
    }
  }
}

}  // namespace

DateFormatter::DateFormatter(std::string pattern)
    : pattern_(std::move(pattern)), zone_(currentZoneSetting()) {}

std::string DateFormatter::format(std::chrono::system_clock::time_point when) const {
  using namespace std::chrono;
  const auto wholeSeconds = floor<seconds>(when);
  const long long nanoseconds = duration_cast<std::chrono::nanoseconds>(when - wholeSeconds).count();
  const std::time_t time = system_clock::to_time_t(wholeSeconds);

  std::tm fields{};
  {
    const ScopedZone zone(zone_);
    localtime_r(&time, &fields);
  }

  std::string out;
  for (std::size_t i = 0; i < pattern_.size();) {
    const char c = pattern_[i];
    if (c == '\'') {
      // Quoted literal; "''" stands for one quote, inside or outside quotes.
      if (i + 1 < pattern_.size() && pattern_[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      for (++i; i < pattern_.size(); ++i) {
        if (pattern_[i] != '\'') {
          out += pattern_[i];
        } else if (i + 1 < pattern_.size() && pattern_[i + 1] == '\'') {
          out += '\'';
          ++i;
        } else {
          break;
        }
      }
      ++i;  // past the closing quote
      continue;
    }
    if (!isPatternLetter(c)) {
      out += c;
      ++i;
      continue;
    }
    std::size_t count = 1;
    while (i + count < pattern_.size() && pattern_[i + count] == c) ++count;
    appendField(out, c, count, fields, nanoseconds);
    i += count;
  }
  return out;
}

}  // namespace mureval
