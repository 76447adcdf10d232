#pragma once

#include <chrono>
#include <string>

// Renders dates with a Unicode date pattern (the letters y, M, d, H, m, s and
// S, runs of other characters as literals, text in single quotes as a
// literal) in the Gregorian calendar with ASCII digits. The time zone is that
// of the process (TZ, else /etc/localtime), fixed when the formatter is made.
// Holds no reference to anything else, so it may outlive whoever created it.
class DateFormatter {
 public:
  explicit DateFormatter(std::string pattern);

  [[nodiscard]] std::string format(std::chrono::system_clock::time_point when) const;

 private:
  std::string pattern_;
};
