/*
 * Turns a stored preference value into a boolean, a 32-bit integer or display text, and names its
 * kind. Each conversion switches on kind(), the index of the variant's active alternative, so the
 * std::get in a case matches what is held; this works only while the Kind enumerators and the
 * Storage alternatives keep the same order. Texts go through small scanners that share one prefix
 * skipper, and numbers through the saturate overloads. Kinds with no numeric reading give false or
 * 0 instead of an error.
 */
#include "shared/property_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace mureval {

namespace {

// Both limits are 64-bit, so the comparisons and the sum kIntMax + 1 below cannot overflow.
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t value) {
  if (value < kIntMin) return static_cast<std::int32_t>(kIntMin);
  if (value > kIntMax) return static_cast<std::int32_t>(kIntMax);
  return static_cast<std::int32_t>(value);
}

// The checks come before the cast because casting NaN or an out-of-range double to an integer is
// undefined. -2.9 gives -2, and 1e12 gives 2147483647.
std::int32_t saturate(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated <= static_cast<double>(kIntMin)) return static_cast<std::int32_t>(kIntMin);
  if (truncated >= static_cast<double>(kIntMax)) return static_cast<std::int32_t>(kIntMax);
  return static_cast<std::int32_t>(truncated);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Index of the first character after leading blanks and an optional sign;
// `negative` tells whether the sign was "-".
std::size_t skipBlanksAndSign(const std::string& text, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

bool textBoolValue(const std::string& text) {
  bool negative = false;
  std::size_t i = skipBlanksAndSign(text, negative);
  while (i < text.size() && text[i] == '0') ++i;
  // Nothing but blanks, a sign and zeros: "", "-" and "000" end here. "-0012" goes on to the '1'
  // and is true, while "0.5" stops at the '.' and is false.
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int32_t textIntValue(const std::string& text) {
  bool negative = false;
  std::size_t i = skipBlanksAndSign(text, negative);
  std::int64_t magnitude = 0;
  // Stops at the first character that is no digit, so "2 times" gives 2 and "abc" gives 0. A step
  // starts from at most 2147483648 and so ends at 21474836489 or less, which 64 bits hold even
  // when negated.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Past the 32-bit range the exact value no longer matters: it saturates.
    if (magnitude <= kIntMax + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  return saturate(negative ? -magnitude : magnitude);
}

std::string realDescription(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 0.1 gives "0.1". It adds no terminating null, hence the string made from
  // the two pointers.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// Fractions are rounded down, not towards zero, so -0.5 shows as 2000-12-31 23:59:59 +0000.
std::string dateDescription(const PropertyDate& date) {
  // 978307200: the reference date 2001-01-01 00:00:00 UTC in Unix time.
  const double unixSeconds = std::floor(date.secondsSinceReferenceDate) + 978307200.0;
  // A date a file may hold but no time_t can (or NaN) is told as a bare "date".
  constexpr double kTimeLimit = 0x1p62;
  // Written as a negated range test because both comparisons are false for NaN, which must not
  // reach the cast.
  if (!(unixSeconds > -kTimeLimit && unixSeconds < kTimeLimit)) return "date";
  const auto time = static_cast<std::time_t>(unixSeconds);
  std::tm fields{};
  // Still needed after the range test: 2^62 seconds is over 10^11 years, more than the int year of
  // std::tm can hold.
  if (gmtime_r(&time, &fields) == nullptr) return "date";
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &fields);
  return buffer;
}

}  // namespace

bool PropertyValue::boolValue() const {
  switch (kind()) {
    case Kind::kBoolean: return std::get<bool>(storage_);
    case Kind::kInteger: return std::get<std::int64_t>(storage_) != 0;
    // NaN differs from 0 and so is true here, although intValue gives 0 for it; 0.5 is likewise
    // true here and 0 there.
    case Kind::kReal: return std::get<double>(storage_) != 0;
    case Kind::kText: return textBoolValue(std::get<std::string>(storage_));
    default: return false;
  }
}

std::int32_t PropertyValue::intValue() const {
  switch (kind()) {
    case Kind::kBoolean: return std::get<bool>(storage_) ? 1 : 0;
    case Kind::kInteger: return saturate(std::get<std::int64_t>(storage_));
    case Kind::kReal: return saturate(std::get<double>(storage_));
    case Kind::kText: return textIntValue(std::get<std::string>(storage_));
    default: return 0;
  }
}

std::string PropertyValue::description() const {
  switch (kind()) {
    case Kind::kText: return std::get<std::string>(storage_);
    case Kind::kInteger: return std::to_string(std::get<std::int64_t>(storage_));
    case Kind::kReal: return realDescription(std::get<double>(storage_));
    case Kind::kBoolean: return std::get<bool>(storage_) ? "true" : "false";
    case Kind::kDate: return dateDescription(std::get<PropertyDate>(storage_));
    case Kind::kData: {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "<";
      for (const std::uint8_t byte : std::get<Bytes>(storage_)) {
        // High half first, so the bytes 0x01 0xFF become "<01ff>".
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
      return out + ">";
    }
    case Kind::kArray: {
      std::string out = "(";
      const auto& items = std::get<Array>(storage_);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i].description();
      }
      return out + ")";
    }
    case Kind::kDictionary: {
      std::string out = "{";
      // The map iterates in key order, so equal dictionaries give equal texts. The separator
      // follows the last entry too: one key a holding 1 gives "{a = 1; }".
      for (const auto& [key, value] : std::get<Dictionary>(storage_)) {
        out += key + " = " + value.description() + "; ";
      }
      return out + "}";
    }
  }
  return {};
}

const char* kindName(PropertyValue::Kind kind) {
  switch (kind) {
    case PropertyValue::Kind::kText: return "text";
    case PropertyValue::Kind::kInteger: return "integer";
    case PropertyValue::Kind::kReal: return "real";
    case PropertyValue::Kind::kBoolean: return "boolean";
    case PropertyValue::Kind::kDate: return "date";
    case PropertyValue::Kind::kData: return "data";
    case PropertyValue::Kind::kArray: return "array";
    case PropertyValue::Kind::kDictionary: return "dictionary";
  }
  return "unknown";
}

}  // namespace mureval
