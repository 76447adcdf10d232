#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/bytes.h"

namespace mureval {

// The text pieces of the property-list formats.

// Appends code point `code` in UTF-8 (surrogates in their three-byte form).
void appendUtf8(std::string& out, std::uint32_t code);

// UTF-16 (big-endian) as UTF-8. A lone surrogate keeps its own three-byte
// form, so that writing the text back as UTF-16 restores it.
[[nodiscard]] std::string utf16BigEndianToUtf8(std::string_view utf16);
// UTF-8 (three-byte surrogates allowed) as big-endian UTF-16; nullopt when
// `utf8` is not such text.
[[nodiscard]] std::optional<std::string> utf8ToUtf16BigEndian(std::string_view utf8);

[[nodiscard]] std::string base64Encode(const Bytes& data);
// Base64 with any white space between the characters; nullopt when malformed.
[[nodiscard]] std::optional<Bytes> base64Decode(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" and seconds since 2001-01-01 00:00:00 UTC. The text
// form keeps whole seconds, rounded down, within the years 1 to 9999.
[[nodiscard]] std::string xmlDateText(double secondsSinceReferenceDate);
[[nodiscard]] std::optional<double> parseXmlDate(std::string_view text);

}  // namespace mureval
