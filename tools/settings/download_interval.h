#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/status.h"

namespace mureval {

// A download interval read from the DownloadInterval text.
struct DownloadInterval {
  std::int64_t seconds = 0;
  std::string timeSpan;   // systemd form: "30min", "6h", "1d"
  std::string canonical;  // "every 6 hours", "every 1 day"
};

// Accepts "every N minutes|hours|days" (also the singular unit), "every
// hour", "every day", "hourly" and "daily", in any letter case with blanks
// between the words. N is a whole number from 1 up and the interval is at
// most 365 days. For anything else the error quotes `text` and says what is
// wrong with it: the accepted forms, or the limit it is beyond.
[[nodiscard]] Result<DownloadInterval> parseDownloadInterval(const std::string& text);

// The sentence that lists the accepted forms, for refusals.
extern const char* const kDownloadIntervalForms;

}  // namespace mureval
