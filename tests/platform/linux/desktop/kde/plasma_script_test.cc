#include "platform/linux/desktop/kde/plasma_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mureval {

namespace {

TEST(JavaScriptStringLiteralTest, EscapesWhatWouldEndOrBreakTheLiteral) {
  // U+2027 and U+202A share their first two UTF-8 bytes with the escaped U+2028 and U+2029, so the
  // third byte has to decide. The text holding a NUL is built with a length, or it would end
  // there.
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"plain", "file:///home/a/b.jpg", R"("file:///home/a/b.jpg")"},
      {"empty", "", R"("")"},
      {"quote", "a\"b", R"("a\"b")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"backslash before quote", "\\\"", R"("\\\"")"},
      {"single quote and blank stay", "it's a b", R"("it's a b")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
      {"line separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"other UTF-8 stays", "caf\u00e9 \u2027\u202a", "\"caf\u00e9 \u2027\u202a\""},
      {"cut-off sequence stays", "a\xe2\x80", "\"a\xe2\x80\""},
      {"script end stays inert", "'); throw 1; ('", R"("'); throw 1; ('")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(javaScriptStringLiteral(c.text), c.want);
  }
}

TEST(JavaScriptStringLiteralTest, EveryControlCharacterRoundTripsAsJson) {
  std::string text;
  for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
  text += "\"\\/'\u2028\u2029\x7f end";
  // Parsing without exceptions gives a discarded value on bad input, so a broken literal fails the
  // is_string() check instead of throwing.
  const auto parsed = nlohmann::json::parse(javaScriptStringLiteral(text), nullptr, false);
  ASSERT_TRUE(parsed.is_string());
  EXPECT_EQ(parsed.get<std::string>(), text);
}

TEST(ParsePlasmaScreensTest, AcceptsACountAndOneGeometryPerScreen) {
  using Screens = std::vector<Screen>;
  const struct {
    const char* output;
    std::optional<Screens> want;
  } kCases[] = {
      {"2;0,0,1920,1080;-1280,0,1280,1024\n",
       Screens{{"0", 0, 0, 1920, 1080, true}, {"1", -1280, 0, 1280, 1024}}},
      {"2\n", Screens{{"0", 0, 0, 0, 0, true}, {"1", 0, 0, 0, 0}}},
      {"  1 \r\n", Screens{{"0", 0, 0, 0, 0, true}}},
      {"0", Screens{}},
      {"", std::nullopt},
      {"-1\n", std::nullopt},
      {"2 screens", std::nullopt},
      {"1\n2\n", std::nullopt},
      {"99999999999", std::nullopt},
      {"undefined\n", std::nullopt},
      {"2;0,0,1920,1080", std::nullopt},
      {"1;0,0,1920,1080;0,0,1,1", std::nullopt},
      {"1;0,0,1920", std::nullopt},
      {"1;0,0,1920,-5", std::nullopt},
      {"1;0,0,1920,1080,7", std::nullopt},
      {"1;NaN,0,1920,1080", std::nullopt},
      {"1;", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(parsePlasmaScreens(c.output), c.want);
  }
}

}  // namespace

}  // namespace mureval
