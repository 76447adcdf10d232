#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace mureval {

// Text helpers over UTF-8 held in std::string. None of them throws.

// The bytes as text when they are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut-off sequence); nullopt otherwise.
// Nothing is replaced or dropped: valid text comes back byte for byte.
[[nodiscard]] std::optional<std::string> textFromUtf8(std::string_view bytes);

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

// True when `text` holds a C0 control character (U+0000 to U+001F) or DEL.
[[nodiscard]] bool containsControlCharacter(std::string_view text);

// The top-level value of a JSON document, accepted only when it is an object
// or an array; nullopt for anything else (not JSON, trailing bytes, a lone
// text, number, boolean or null). Parse errors never escape as exceptions.
[[nodiscard]] std::optional<nlohmann::json> parseJsonDocument(std::string_view bytes);

}  // namespace mureval
