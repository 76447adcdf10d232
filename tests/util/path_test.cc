/*
 * Checks how paths are joined and turned into file URLs. The first two tests walk tables of
 * literal inputs and expected results; the last one builds its expectation from the working
 * folder, since that differs between runs.
 */
#include "util/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace mureval {

namespace {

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

TEST(FileURLWithPathTest, PercentEncodesAllButUnreservedAndSlash) {
  const struct {
    const char* path;
    const char* want;
  } kCases[] = {
      {"/home/ann/Pictures/Mureval/bing_daily20240305_130509.jpg",
       "file:///home/ann/Pictures/Mureval/bing_daily20240305_130509.jpg"},
      {"/a b/100%/x#y?z", "file:///a%20b/100%25/x%23y%3Fz"},
      {"/pics//a-_.~A9.png", "file:///pics//a-_.~A9.png"},
      {"/\xC3\xA9t\xC3\xA9", "file:///%C3%A9t%C3%A9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // The path is kept as given while only the uri is encoded: a blank becomes %20 and the percent
    // sign itself %25, so "100%" reads "100%25". Bytes outside ASCII are encoded one by one.
    const FileURL url = fileURLWithPath(c.path);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.uri, c.want);
  }
}

TEST(FileURLWithPathTest, TakesARelativePathAgainstTheWorkingFolder) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string folder = cwd;
  // In the root folder, plain joining would give "//~/x.jpg", hence the separate case. The "~" is
  // an ordinary folder name here, not the home folder.
  const std::string want = folder == "/" ? "/~/x.jpg" : folder + "/~/x.jpg";
  EXPECT_EQ(fileURLWithPath("~/x.jpg").path, want);
}

}  // namespace

}  // namespace mureval
