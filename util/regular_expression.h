#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace mureval {

// Strict UTF-8 decoding (as textFromUtf8 in util/text.h judges it) and ICU
// regular expressions over it. None of them throws.

// The same strict decoding into UTF-16, for callers that drive ICU themselves.
[[nodiscard]] std::optional<icu::UnicodeString> utf16FromUtf8(std::string_view bytes);

// An ICU regular expression compiled once with options 0 (case-sensitive,
// "." stops at line terminators). Immutable, so one object may serve every
// search of the process. A pattern that does not compile matches nothing.
// No time limit is set on a search.
class RegularExpression {
 public:
  explicit RegularExpression(std::string_view pattern);

  // Capture group `group` of the first match over the whole of `text`, which
  // must be well-formed UTF-8. nullopt when there is no match, the group took
  // no part in it or the text is not UTF-8.
  [[nodiscard]] std::optional<std::string> firstMatchGroup(std::string_view text,
                                                           int group) const;

  // Capture group `group` of a match that begins exactly at `start` of the
  // UTF-16 `text` and may run to its end. nullopt without such a match, and
  // for a `start` outside the text.
  [[nodiscard]] std::optional<icu::UnicodeString> groupOfMatchAt(const icu::UnicodeString& text,
                                                                 int32_t start, int group) const;

  // Where the match anchored at `start` ends, or nullopt without one.
  [[nodiscard]] std::optional<int32_t> endOfMatchAt(const icu::UnicodeString& text,
                                                    int32_t start) const;

 private:
  // A matcher over `text` whose match begins at `start`, or null.
  std::unique_ptr<icu::RegexMatcher> anchoredMatch(const icu::UnicodeString& text,
                                                   int32_t start) const;

  std::unique_ptr<icu::RegexPattern> pattern_;
};

// RegularExpression(pattern).firstMatchGroup(text, group), compiled per call.
[[nodiscard]] std::optional<std::string> firstMatchGroup(std::string_view pattern,
                                                         std::string_view text, int group);

}  // namespace mureval
