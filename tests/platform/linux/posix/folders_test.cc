/*
 * Checks that makeFolders creates missing levels with the exact mode asked for, leaves existing
 * ones alone and reports anything else in the way as an error. Real folders in a TempDir are used,
 * under several umasks.
 */
#include "platform/linux/posix/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::modeOf;
using platform_test::ScopedUmask;
using platform_test::TempDir;
using platform_test::writeFile;

TEST(FoldersTest, MissingLevelsGetExactlyTheModeAndExistingOnesStay) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const ScopedUmask scoped(mask);
    TempDir temp;
    ASSERT_EQ(mkdir((temp / "kept").c_str(), 0750), 0);
    // mkdir's mode is cut by the umask: under 077, 0750 becomes 0700. chmod ignores the umask, so
    // "kept" starts at 0750 in every round.
    ASSERT_EQ(chmod((temp / "kept").c_str(), 0750), 0);

    ASSERT_TRUE(makeFolders(temp / "kept/a/b", 0710).ok());
    ASSERT_TRUE(makeFolders(temp / "kept/a/b", 0777).ok());  // all there: nothing changes

    EXPECT_EQ(modeOf(temp / "kept"), 0750);
    // Under the 077 mask a plain mkdir with 0710 would leave 0700 here.
    EXPECT_EQ(modeOf(temp / "kept/a"), 0710);
    EXPECT_EQ(modeOf(temp / "kept/a/b"), 0710);
  }
}

TEST(FoldersTest, AnythingButAFolderInTheWayIsAnError) {
  TempDir temp;
  writeFile(temp / "file", "x");
  ASSERT_EQ(symlink((temp / "file").c_str(), (temp / "link").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
  } kCases[] = {
      {"a file at the path", temp / "file"},
      {"a file above it", temp / "file/sub"},
      {"a link to a file", temp / "link/sub"},
      {"empty path", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status made = makeFolders(c.path, 0700);
    EXPECT_FALSE(made.ok());
    EXPECT_FALSE(made.message().empty());
  }
  // The failed calls must not have replaced or emptied the file in the way.
  EXPECT_EQ(platform_test::readFile(temp / "file"), "x");
}

}  // namespace

}  // namespace mureval
