#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace mureval {

// Renders dates with a Unicode date pattern (the letters y, M, d, H, m, s and
// S, runs of other characters as literals, text in single quotes as a
// literal) in the Gregorian calendar with ASCII digits. Local time is the C
// library's (localtime_r): the time zone is the TZ of the process when the
// formatter is made (TZ unset: /etc/localtime), and each instant gets that
// zone's offset at that instant, daylight time included. A later change of TZ
// is not seen by it; only then does rendering set TZ back for the call, which
// other threads must not race. Holds no reference to anything else, so it may
// outlive whoever created it. Not for use from several threads at once.
class DateFormatter {
 public:
  explicit DateFormatter(std::string pattern);
  DateFormatter(const DateFormatter& other);
  DateFormatter& operator=(const DateFormatter& other);
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  ~DateFormatter();

  // The empty text when ICU could not build the formatter (its data missing).
  [[nodiscard]] std::string format(std::chrono::system_clock::time_point when) const;

 private:
  class Renderer;                      // ICU's formatter, kept out of this header
  std::unique_ptr<Renderer> formatter_;  // renders in UTC
  std::optional<std::string> zone_;                   // TZ when made, absent when unset
};

}  // namespace mureval
