#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mureval {

// Text helpers over UTF-8 held in std::string. None of them throws, and this
// header pulls in no library: the ICU regular expressions are in
// util/regular_expression.h, the JSON reader in util/json_document.h.

// The bytes as text when they are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut-off sequence); nullopt otherwise.
// Nothing is replaced or dropped: valid text comes back byte for byte.
[[nodiscard]] std::optional<std::string> textFromUtf8(std::string_view bytes);

// True when `text` holds a C0 control character (U+0000 to U+001F) or DEL.
[[nodiscard]] bool containsControlCharacter(std::string_view text);

}  // namespace mureval
