/*
 * Checks and searches UTF-8 text with ICU and parses JSON without exceptions. The strict UTF-16
 * conversion is the base: validation keeps only its verdict, and the regular-expression search
 * runs on its result and converts the captured group back to UTF-8.
 */
#include "platform/text.h"

#include <climits>
#include <memory>

#include <unicode/regex.h>
#include <unicode/ustring.h>

// Strict conversion: without a substitution character ICU rejects every
// ill-formed sequence instead of replacing it.
std::optional<icu::UnicodeString> utf16FromUtf8(std::string_view utf8) {
  // ICU takes lengths as int32_t, so a longer text would be cut or turn negative in the cast.
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<int32_t>(utf8.size());
  if (length == 0) return icu::UnicodeString();
  int32_t needed = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A first pass with no buffer only measures: a four-byte emoji needs 2 units. The overflow error
  // is its normal outcome, hence the exception below.
  u_strFromUTF8(nullptr, 0, &needed, utf8.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  UChar* buffer = text.getBuffer(needed);
  if (buffer == nullptr) return std::nullopt;
  status = U_ZERO_ERROR;
  int32_t written = 0;
  u_strFromUTF8(buffer, needed, &written, utf8.data(), length, &status);
  // The string stays unusable until its buffer is released, so this happens on failure too, with
  // length 0.
  text.releaseBuffer(U_SUCCESS(status) ? written : 0);
  if (U_FAILURE(status)) return std::nullopt;
  return text;
}

std::optional<std::string> textFromUtf8(std::string_view bytes) {
  if (!utf16FromUtf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> firstMatchGroup(std::string_view pattern, std::string_view text,
                                           int group) {
  const auto input = utf16FromUtf8(text);
  if (!input) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())), 0,
      parseError, status));
  if (U_FAILURE(status)) return std::nullopt;
  // The matcher refers to both the pattern and the input without copying them; declared last, it
  // is destroyed first.
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(*input, status));
  if (U_FAILURE(status)) return std::nullopt;
  // A failed search (its backtrack stack exhausted, for instance) counts as no match.
  if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  // Tells a group that took no part from one that matched nothing: "a(b)?" on "a" gives start -1
  // for group 1, while group() would give an empty string.
  const int32_t start = matcher->start(group, status);
  if (U_FAILURE(status) || start < 0) return std::nullopt;
  const icu::UnicodeString captured = matcher->group(group, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string result;
  captured.toUTF8String(result);
  return result;
}

bool containsControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::optional<nlohmann::json> parseJsonDocument(std::string_view bytes) {
  nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr,
                                               /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  return value;
}
