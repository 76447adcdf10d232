/*
 * Tables of values check how a stored preference converts to a boolean, to a 32-bit integer and to
 * printable text. The C++ type of each row's argument picks the kind that PropertyValue holds, and
 * a loop then compares one or two accessors with the expected result. The conversions are total: a
 * value with no sensible reading gives false, 0 or a bare kind name instead of failing. Rows share
 * no state, so their order is free.
 */
#include "shared/property_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mureval {

namespace {

// Numbers are true unless zero. A text is true when it is a yes-like word, or when a digit from 1
// to 9 follows its blanks, sign and leading zeros: "007" passes at the 7 and "  -1" at the 1,
// while "000" and "+0" run out of digits. Dates, data and containers are false even when they hold
// something.
TEST(PropertyValueTest, BoolValue) {
  const struct {
    const char* name;
    PropertyValue value;
    bool want;
  } kCases[] = {
      {"true", PropertyValue(true), true},
      {"false", PropertyValue(false), false},
      {"integer 0", PropertyValue(0), false},
      {"integer 1", PropertyValue(1), true},
      {"integer -7", PropertyValue(-7), true},
      {"real 0.0", PropertyValue(0.0), false},
      {"real 0.5", PropertyValue(0.5), true},
      {"text YES", PropertyValue("YES"), true},
      {"text yes", PropertyValue("yes"), true},
      {"text true", PropertyValue("true"), true},
      {"text T", PropertyValue("T"), true},
      {"text no", PropertyValue("no"), false},
      {"text false", PropertyValue("false"), false},
      {"text 0", PropertyValue("0"), false},
      {"text 000", PropertyValue("000"), false},
      {"text 007", PropertyValue("007"), true},
      {"text blanks sign digit", PropertyValue("  -1"), true},
      {"text +0", PropertyValue("+0"), false},
      {"text empty", PropertyValue(""), false},
      {"text word", PropertyValue("enabled"), false},
      {"date", PropertyValue(PropertyDate{5}), false},
      {"data", PropertyValue(Bytes{1}), false},
      {"array", PropertyValue(PropertyValue::Array{PropertyValue(true)}), false},
      {"dictionary", PropertyValue(PropertyValue::Dictionary{{"a", PropertyValue(1)}}), false},
  };
  // The trace prints the row's name with a failure, which the values alone would not identify.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.boolValue(), c.want);
  }
}

// Reals lose their fraction towards zero, so -2.9 gives -2 and not -3. A text is read up to the
// first character that cannot continue a whole number: "  -17x" gives -17 and "2.9" gives 2.
TEST(PropertyValueTest, IntValue) {
  // Out-of-range input saturates instead of wrapping: 2^40, cut to its low 32 bits, would be 0,
  // but the result must be this maximum. NaN has no nearer end and gives 0.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    const char* name;
    PropertyValue value;
    std::int32_t want;
  } kCases[] = {
      {"integer", PropertyValue(30), 30},
      {"integer above range", PropertyValue(std::int64_t{1} << 40), kMax},
      {"integer below range", PropertyValue(-(std::int64_t{1} << 40)), kMin},
      {"real 2.9", PropertyValue(2.9), 2},
      {"real 3.7", PropertyValue(3.7), 3},
      {"real -2.9", PropertyValue(-2.9), -2},
      {"real above range", PropertyValue(1e20), kMax},
      {"real below range", PropertyValue(-1e20), kMin},
      {"real NaN", PropertyValue(std::nan("")), 0},
      {"true", PropertyValue(true), 1},
      {"false", PropertyValue(false), 0},
      {"text 42", PropertyValue("42"), 42},
      {"text blanks sign", PropertyValue("  -17x"), -17},
      {"text 2.9", PropertyValue("2.9"), 2},
      {"text word", PropertyValue("ten"), 0},
      {"text empty", PropertyValue(""), 0},
      {"text above range", PropertyValue("99999999999999999999"), kMax},
      {"text below range", PropertyValue("-99999999999999999999"), kMin},
      {"date", PropertyValue(PropertyDate{12.0}), 0},
      {"data", PropertyValue(Bytes{7}), 0},
      {"array", PropertyValue(PropertyValue::Array{PropertyValue(5)}), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.intValue(), c.want);
  }
}

// Dates count seconds from the start of 2001 in UTC, so 0 prints as that midnight. Data prints as
// lower-case hex, two digits a byte, and array elements print by their own descriptions.
TEST(PropertyValueTest, DescriptionAndKind) {
  const struct {
    PropertyValue value;
    PropertyValue::Kind kind;
    const char* want;
  } kCases[] = {
      {PropertyValue("Bing Daily Image"), PropertyValue::Kind::kText, "Bing Daily Image"},
      {PropertyValue(42), PropertyValue::Kind::kInteger, "42"},
      {PropertyValue(2.5), PropertyValue::Kind::kReal, "2.5"},
      {PropertyValue(true), PropertyValue::Kind::kBoolean, "true"},
      {PropertyValue(PropertyDate{0}), PropertyValue::Kind::kDate, "2001-01-01 00:00:00 +0000"},
      // Beyond any time_t, and NaN: no conversion, the kind alone.
      {PropertyValue(PropertyDate{3.16e21}), PropertyValue::Kind::kDate, "date"},
      {PropertyValue(PropertyDate{-3.16e21}), PropertyValue::Kind::kDate, "date"},
      {PropertyValue(PropertyDate{std::nan("")}), PropertyValue::Kind::kDate, "date"},
      {PropertyValue(Bytes{0x0A, 0xFF}), PropertyValue::Kind::kData, "<0aff>"},
      {PropertyValue(PropertyValue::Array{PropertyValue(1), PropertyValue("a")}),
       PropertyValue::Kind::kArray, "(1, a)"},
  };
  for (const auto& c : kCases) {
    // The expected text labels the row, as this table has no name field.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.value.kind(), c.kind);
    EXPECT_EQ(c.value.description(), c.want);
  }
  EXPECT_STREQ(kindName(PropertyValue::Kind::kReal), "real");
}

}  // namespace

}  // namespace mureval
