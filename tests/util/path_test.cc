/*
 * Pins down how appendingPathComponent joins a folder and a component purely as text.
 */
#include "util/path.h"

#include <gtest/gtest.h>

namespace mureval {

namespace {

// A slash is added only when the folder is not empty and does not end in one: "/pics/" gives
// "/pics/a.jpg", and "" leaves the component relative.
TEST(AppendingPathComponentTest, JoinsWithExactlyOneSlash) {
  const struct {
    const char* folder;
    const char* component;
    const char* want;
  } kCases[] = {
      {"/home/ann/Pictures", "Mureval", "/home/ann/Pictures/Mureval"},
      {"/pics/", "a.jpg", "/pics/a.jpg"},
      {"/", "a.jpg", "/a.jpg"},
      {"", "Logs/mureval/mureval.stderr.log", "Logs/mureval/mureval.stderr.log"},
      {"~/Pictures", "Mureval", "~/Pictures/Mureval"},  // "~" stays literal
      {"/a//b", "c", "/a//b/c"},                        // nothing else is normalised
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(appendingPathComponent(c.folder, c.component), c.want);
  }
}

}  // namespace

}  // namespace mureval
