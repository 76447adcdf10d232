#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

// Text helpers over UTF-8 held in std::string. None of them throws.

// The bytes as text when they are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut-off sequence); nullopt otherwise.
// Nothing is replaced or dropped: valid text comes back byte for byte.
[[nodiscard]] std::optional<std::string> textFromUtf8(std::string_view bytes);

// The same strict decoding into UTF-16, for callers that drive ICU themselves.
[[nodiscard]] std::optional<icu::UnicodeString> utf16FromUtf8(std::string_view bytes);

// Capture group `group` of the first match of the ICU regular expression
// `pattern` (options 0: case-sensitive, "." stops at line terminators) over
// the whole of `text`, which must be well-formed UTF-8. nullopt when there is
// no match, the group took no part in it, the pattern does not compile or the
// text is not UTF-8. No time limit is set on the match.
[[nodiscard]] std::optional<std::string> firstMatchGroup(std::string_view pattern,
                                                         std::string_view text, int group);

// True when `text` holds a C0 control character (U+0000 to U+001F) or DEL.
[[nodiscard]] bool containsControlCharacter(std::string_view text);

// The top-level value of a JSON document, accepted only when it is an object
// or an array; nullopt for anything else (not JSON, trailing bytes, a lone
// text, number, boolean or null). Parse errors never escape as exceptions.
[[nodiscard]] std::optional<nlohmann::json> parseJsonDocument(std::string_view bytes);
