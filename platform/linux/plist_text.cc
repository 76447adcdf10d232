/*
 * Converts the text pieces of property lists: UTF-8 to and from big-endian UTF-16, bytes to and
 * from base64, and seconds since 2001 to and from XML dates. The functions share constants but no
 * changing state, and the ones that take outside text apart answer nullopt when it is malformed.
 * Surrogate code points pass through UTF-8 in both directions, so an unpaired UTF-16 unit survives
 * a round trip. Both date functions count days from 1970 and shift by kReferenceDay, one adding it
 * and the other subtracting it.
 */
#include "platform/linux/plist_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace mureval {

// The caller keeps `code` at or below 0x10FFFF, as nothing is checked here. For example 0xE9 takes
// the second branch and becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

namespace {

// High byte first. `unit` must fit in 16 bits, since higher bits are cut off by the cast.
void appendUtf16(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit >> 8);
  out += static_cast<char>(unit & 0xFF);
}

// The code point starting at `at` (which it moves past); nullopt when the
// bytes there are not UTF-8.
std::optional<std::uint32_t> nextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  // Length 0 marks bytes that cannot start a character: continuation bytes (0x80 to 0xBF), 0xC0
  // and 0xC1, which could only begin overlong forms, and 0xF5 upwards, which would pass 0x10FFFF.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  // Checked against what is left, so the loop below cannot read past the end.
  if (length == 0 || length > text.size() - at) return std::nullopt;
  if (length == 1) return text[at++];
  // Keeps the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // The least code point that needs each length. E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  static constexpr std::array<std::uint32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF) return std::nullopt;
  at += length;
  return code;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  year -= month <= 2;
  // Rounds down for negative years too, where plain division would round towards zero.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Months from March on run in a 153-day pattern of five. 1 April gives (153 * 1 + 2) / 5 = 31,
  // the days of March.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// 31 years of 365 days are 11315, plus the 8 leap days from 1972 to 2000.
constexpr std::int64_t kReferenceDay = 11323;  // 2001-01-01

bool isLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string utf16BigEndianToUtf8(std::string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  const auto unitAt = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(utf16[i]) << 8 |
                                      static_cast<std::uint8_t>(utf16[i + 1]));
  };
  // An odd byte at the end is dropped.
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const std::uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < utf16.size()) {
      const std::uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, unit);
  }
  return out;
}

std::optional<std::string> utf8ToUtf16BigEndian(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (std::size_t at = 0; at < utf8.size();) {
    const auto code = nextCodePoint(utf8, at);
    if (!code) return std::nullopt;
    if (*code >= 0x10000) {
      appendUtf16(out, 0xD800 + ((*code - 0x10000) >> 10));
      appendUtf16(out, 0xDC00 + ((*code - 0x10000) & 0x3FF));
    } else {
      appendUtf16(out, *code);
    }
  }
  return out;
}

std::string base64Encode(const Bytes& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t group = data[i] << 16;
    if (left > 1) group |= data[i + 1] << 8;
    if (left > 2) group |= data[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      // `left` bytes fill left + 1 digits and the rest is padding: the single byte 0x4D becomes
      // "TQ==".
      out += k <= left ? kBase64[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int digits = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Padding may only follow two or three digits of an unfinished group, so it is also refused
      // after a complete one.
      if (digits < 2) return std::nullopt;
      ++padding;
      continue;
    }
    const int digit = base64Digit(c);
    if (digit < 0 || padding > 0) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(digit);
    if (++digits == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      digits = 0;
    }
  }
  // One digit alone holds 6 bits, too few for a byte. Padding may be missing, but if present it
  // must fill the group to four.
  if (digits == 1 || (padding > 0 && digits + padding != 4)) return std::nullopt;
  // Two digits hold 12 bits, so the byte sits above 4 spare bits; three hold 18, so it sits above
  // 10. Spare bits are dropped.
  if (digits >= 2) out.push_back(static_cast<std::uint8_t>(group >> (6 * digits - 8)));
  if (digits == 3) out.push_back(static_cast<std::uint8_t>(group >> 2));
  return out;
}

std::string xmlDateText(double secondsSinceReferenceDate) {
  constexpr double kFirst = (daysFromCivil(1, 1, 1) - kReferenceDay) * 86400.0;
  constexpr double kLast = (daysFromCivil(9999, 12, 31) - kReferenceDay) * 86400.0 + 86399;
  double whole = std::floor(secondsSinceReferenceDate);
  // NaN would pass through the clamp, and casting it to an integer is undefined; it is written as
  // the reference date.
  if (std::isnan(whole)) whole = 0;
  const auto seconds = static_cast<std::int64_t>(std::clamp(whole, kFirst, kLast));
  const std::int64_t sinceEpoch = seconds + kReferenceDay * 86400;
  std::int64_t days = sinceEpoch / 86400;
  std::int64_t rest = sinceEpoch % 86400;
  // Division rounds towards zero, so one second before 1970 gives day 0 and rest -1, corrected to
  // day -1 and 86399.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (the inverse of daysFromCivil).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

std::optional<double> parseXmlDate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, every field its full width.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  // The exact length makes every index used below valid.
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t width) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const unsigned year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const unsigned hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  // February is allowed 29 days here; the leap year test follows.
  static constexpr std::array<unsigned, 12> kDays = {31, 29, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
    return std::nullopt;
  }
  if ((month == 2 && day == 29 && !isLeap(year)) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = daysFromCivil(year, month, day) - kReferenceDay;
  return static_cast<double>(days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 +
                             second);
}

}  // namespace mureval
