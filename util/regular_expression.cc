#include "util/regular_expression.h"

#include <climits>
#include <memory>

#include <unicode/ustring.h>

namespace mureval {

// Strict conversion: without a substitution character ICU rejects every
// ill-formed sequence instead of replacing it.
std::optional<icu::UnicodeString> utf16FromUtf8(std::string_view utf8) {
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<int32_t>(utf8.size());
  if (length == 0) return icu::UnicodeString();
  int32_t needed = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &needed, utf8.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  UChar* buffer = text.getBuffer(needed);
  if (buffer == nullptr) return std::nullopt;
  status = U_ZERO_ERROR;
  int32_t written = 0;
  u_strFromUTF8(buffer, needed, &written, utf8.data(), length, &status);
  text.releaseBuffer(U_SUCCESS(status) ? written : 0);
  if (U_FAILURE(status)) return std::nullopt;
  return text;
}

namespace {

// Group `group` of the matcher's last match; nullopt when it took no part.
std::optional<icu::UnicodeString> capturedGroup(const icu::RegexMatcher& matcher, int group) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t start = matcher.start(group, status);
  if (U_FAILURE(status) || start < 0) return std::nullopt;
  icu::UnicodeString captured = matcher.group(group, status);
  if (U_FAILURE(status)) return std::nullopt;
  return captured;
}

}  // namespace

RegularExpression::RegularExpression(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  // Patterns are short constants of this program, far inside ICU's int32_t lengths.
  const auto length = static_cast<int32_t>(pattern.size());
  pattern_.reset(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), length)), 0, parseError,
      status));
  if (U_FAILURE(status)) pattern_.reset();
}

std::optional<std::string> RegularExpression::firstMatchGroup(std::string_view text,
                                                              int group) const {
  if (!pattern_) return std::nullopt;
  const auto input = utf16FromUtf8(text);
  if (!input) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(*input, status));
  if (U_FAILURE(status)) return std::nullopt;
  // A failed search (its backtrack stack exhausted, for instance) counts as no match.
  if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  const auto captured = capturedGroup(*matcher, group);
  if (!captured) return std::nullopt;
  std::string result;
  captured->toUTF8String(result);
  return result;
}

std::optional<icu::UnicodeString> RegularExpression::groupOfMatchAt(
    const icu::UnicodeString& text, int32_t start, int group) const {
  const auto matcher = anchoredMatch(text, start);
  if (!matcher) return std::nullopt;
  return capturedGroup(*matcher, group);
}

std::optional<int32_t> RegularExpression::endOfMatchAt(const icu::UnicodeString& text,
                                                       int32_t start) const {
  const auto matcher = anchoredMatch(text, start);
  if (!matcher) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t end = matcher->end(status);
  if (U_FAILURE(status)) return std::nullopt;
  return end;
}

std::unique_ptr<icu::RegexMatcher> RegularExpression::anchoredMatch(
    const icu::UnicodeString& text, int32_t start) const {
  if (!pattern_ || start < 0 || start > text.length()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  // The region starts the match at `start`; nothing in our patterns looks
  // outside it, and it runs to the end of the text.
  matcher->region(start, text.length(), status);
  if (U_FAILURE(status) || !matcher->lookingAt(status) || U_FAILURE(status)) return nullptr;
  return matcher;
}

std::optional<std::string> firstMatchGroup(std::string_view pattern, std::string_view text,
                                           int group) {
  return RegularExpression(pattern).firstMatchGroup(text, group);
}

}  // namespace mureval
