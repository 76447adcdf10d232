/*
 * Checks the order that orderScreens gives to a list of screens, one table row at a time. Each row
 * builds its list with at(), and namesOf turns the ordered result into one line of text. Comparing
 * that line with the wanted one catches a wrong place, a lost screen and a wrong primary mark at
 * once.
 */
#include "platform/linux/desktop/screen_order.h"

#include <gtest/gtest.h>

#include <string>

namespace mureval {

namespace {

// The names in the order given, "*" after the primary.
std::string namesOf(const std::vector<Screen>& screens) {
  // The separator is left out while the text is still empty, so a list of none gives "" and one of
  // two gives "M* L".
  std::string names;
  for (const Screen& s : screens) {
    names += (names.empty() ? "" : " ") + s.name + (s.primary ? "*" : "");
  }
  return names;
}

// The size is the same for each screen, so rows differ only in name, position and primary flag.
Screen at(const char* name, int x, int y, bool primary = false) {
  return {name, x, y, 1920, 1080, primary};
}

// In the row of negative positions, B has the smallest x (-1920) and comes first; C and A share x
// 0, so the y of -1080 puts C before A.
TEST(OrderScreensTest, PrimaryFirstThenLeftToRightThenTopToBottom) {
  const struct {
    const char* name;
    std::vector<Screen> listed;
    const char* want;
  } kCases[] = {
      {"none", {}, ""},
      {"one", {at("A", 0, 0)}, "A"},
      // sway 1.10 and 1.12 list the output named second first although it
      // stands on the right.
      {"the output named second listed first", {at("HEADLESS-2", 1920, 0), at("HEADLESS-1", 0, 0)},
       "HEADLESS-1 HEADLESS-2"},
      {"an output created later goes by its position",
       {at("HEADLESS-1", 1920, 0), at("HEADLESS-2", 3840, 0), at("HEADLESS-3", 0, 0)},
       "HEADLESS-3 HEADLESS-1 HEADLESS-2"},
      {"a vertical stack: top to bottom", {at("LOW", 0, 1080), at("TOP", 0, 0)}, "TOP LOW"},
      {"left edge first, then top", {at("C", 1920, 0), at("B", 0, 1080), at("A", 0, 0)},
       "A B C"},
      {"primary in the middle", {at("L", 0, 0), at("M", 1920, 0, true), at("R", 3840, 0)},
       "M* L R"},
      {"primary on the right leaves the left as the last",
       {at("L", 0, 0), at("R", 1920, 0, true)}, "R* L"},
      {"negative positions", {at("A", 0, 0), at("B", -1920, 0), at("C", 0, -1080)}, "B C A"},
      {"clones keep the desktop's order", {at("X", 0, 0), at("Y", 0, 0)}, "X Y"},
      {"only the first of two flagged counts as primary",
       {at("A", 0, 0), at("B", 1920, 0, true), at("C", 3840, 0, true)}, "B* A C*"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(namesOf(orderScreens(c.listed)), c.want);
  }
}

}  // namespace

}  // namespace mureval
