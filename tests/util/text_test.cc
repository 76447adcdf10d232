/*
 * Checks the text helpers: UTF-8 validation, regular expression matching, the search for control
 * characters and JSON parsing. Most tests walk a table and name the failing row through
 * SCOPED_TRACE. Bad input, such as malformed bytes or a pattern that does not compile, is expected
 * to come back as an empty optional, which the tables keep apart from an empty but valid result.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/json_document.h"
#include "util/regular_expression.h"

namespace mureval {

using namespace std::string_literals;

TEST(TextFromUtf8Test, AcceptsOnlyWellFormedUtf8) {
  const struct {
    const char* name;
    // The bytes are a std::string so that a row written with the s suffix can hold a NUL; a plain
    // C string would end there.
    std::string bytes;
    bool valid;
  } kCases[] = {
      {"empty", "", true},
      {"ascii", "og:image", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7", true},
      {"NUL is a character", "a\0b"s, true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation byte", "a\x80", false},
      {"overlong two-byte NUL", "\xC0\x80", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut off at the end", "ok\xE2\x82", false},
      {"byte FF", "\xFF", false},
      {"Latin-1 text", "caf\xE9", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto text = textFromUtf8(c.bytes);
    // This must be an ASSERT: the next step dereferences text, so a wrongly refused row has to end
    // the test first.
    ASSERT_EQ(text.has_value(), c.valid);
    if (c.valid) {
      // Accepted text must come back byte for byte, including what follows a NUL.
      EXPECT_EQ(*text, c.bytes);
    }
  }
}

TEST(FirstMatchGroupTest, FindsTheFirstMatchAndItsGroup) {
  const struct {
    const char* name;
    const char* pattern;
    std::string text;
    int group;
    // nullopt and "" differ: "(a)|b" on "b" matches without its group and gives nullopt, while
    // "<()>" on "<>" has a group that matched nothing and gives "".
    std::optional<std::string> want;
  } kCases[] = {
      {"first of two", "n=(\\d+)", "n=1 n=2", 1, "1"},
      {"whole match", "n=\\d+", "x n=42", 0, "n=42"},
      {"no match", "n=(\\d+)", "n=x", 1, std::nullopt},
      {"group not taking part", "(a)|b", "b", 1, std::nullopt},
      {"empty group", "<()>", "<>", 1, ""},
      {"case-sensitive", "(abc)", "ABC", 1, std::nullopt},
      {"dot stops at LF", "a(.*)z", "a1\n2z", 1, std::nullopt},
      {"dot stops at CR", "a(.*)z", "a1\r2z", 1, std::nullopt},
      {"dot stops at U+2028", "a(.*)z", "a1\xE2\x80\xA8" "2z", 1, std::nullopt},
      {"non-ASCII capture", "=(.*)$", "x=\xC3\xA9t\xC3\xA9", 1, "\xC3\xA9t\xC3\xA9"},
      {"NUL inside the text", "a(.)b", "a\0b"s, 1, "\0"s},
      {"text not UTF-8", "(.*)", "\xFF", 1, std::nullopt},
      {"pattern does not compile", "(a", "a", 1, std::nullopt},
      {"group beyond the pattern", "(a)", "a", 2, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Group 0 is the whole match, so "n=\d+" on "x n=42" gives "n=42"; group 1 of "n=(\d+)" would
    // give just the digits.
    EXPECT_EQ(firstMatchGroup(c.pattern, c.text, c.group), c.want);
  }
}

TEST(ContainsControlCharacterTest, FindsC0AndDelOnly) {
  const struct {
    std::string text;
    bool want;
  } kCases[] = {
      {"photo.jpg", false},
      {"", false},
      {"a\0b.jpg"s, true},
      {"a\tb", true},
      {"a\nb", true},
      {"a\x1F", true},
      {"\x7F", true},
      {" ~%20", false},
      {"\xC2\x85", false},  // U+0085 is a C1 control, outside the set
      {"\xC3\xA9", false},
  };
  for (const auto& c : kCases) {
    // PrintToString escapes the control characters, which keeps the trace readable and shows a
    // NUL.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(containsControlCharacter(c.text), c.want);
  }
}

TEST(ParseJsonDocumentTest, AcceptsOnlyAnObjectOrArrayAtTheTop) {
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } kCases[] = {
      {"object", R"({"a":1})", true},
      {"array", "[1,2]", true},
      {"blanks around", " \n{}\t", true},
      {"empty", "", false},
      {"only blanks", "  ", false},
      {"text", R"("x")", false},
      {"number", "42", false},
      {"boolean", "true", false},
      {"null", "null", false},
      {"cut off", R"({"a":)", false},
      {"trailing bytes", "{} x", false},
      {"two documents", "{}{}", false},
      {"HTML", "<html><body>Service unavailable</body></html>", false},
      {"invalid UTF-8 in a text", "[\"\xFF\"]", false},
      {"comment", "{} // x", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseJsonDocument(c.bytes).has_value(), c.accepted);
  }
}

// Depth alone is no reason to refuse a document: 200000 open brackets fail because they are never
// closed, and the same text with its closing brackets is accepted. Code that recursed once per
// level could run out of stack here, while parsing or while destroying the result.
TEST(ParseJsonDocumentTest, DeepNestingNeitherCrashesNorThrows) {
  const std::string open(200000, '[');
  EXPECT_FALSE(parseJsonDocument(open).has_value());
  const auto nested = parseJsonDocument(open + std::string(200000, ']'));
  ASSERT_TRUE(nested.has_value());
  EXPECT_TRUE(nested->is_array());
}

TEST(RegularExpressionTest, AnchoredMatchBeginsExactlyAtStart) {
  const RegularExpression expression("b(c*)");
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8("abccb");
  const struct {
    int32_t start;
    std::optional<std::string> wantGroup;
    // The end is the offset just past the match. From 1 in "abccb" the match is "bcc", so the
    // group is "cc" and the end 4; from 4 it is the last "b", with an empty group and end 5.
    std::optional<int32_t> wantEnd;
  } kCases[] = {
      {0, std::nullopt, std::nullopt},  // "a" is not where a match may begin
      {1, "cc", 4},
      {4, "", 5},
      {5, std::nullopt, std::nullopt},  // the end of the text
      {-1, std::nullopt, std::nullopt},
      {6, std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.start);
    const auto group = expression.groupOfMatchAt(text, c.start, 1);
    std::optional<std::string> groupText;
    // toUTF8String appends to the string that emplace() creates, so an empty group becomes ""
    // while groupText stays nullopt when there is no match.
    if (group) group->toUTF8String(groupText.emplace());
    EXPECT_EQ(groupText, c.wantGroup);
    EXPECT_EQ(expression.endOfMatchAt(text, c.start), c.wantEnd);
  }
  // A pattern that does not compile can still be constructed and used; it matches nothing, even
  // for group 0.
  EXPECT_EQ(RegularExpression("(").groupOfMatchAt(text, 0, 0), std::nullopt);
}

}  // namespace mureval
