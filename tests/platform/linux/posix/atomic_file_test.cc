/*
 * Checks that replacing a file or symlink either takes full effect or leaves what was there, with
 * no stray entries. Every case works in a TempDir of its own, and listing that folder afterwards
 * is what reveals a forgotten temporary file. The replaceFileAtomically tests run once for each
 * entry of kBothWays, because both ways must give the same visible result. replaceFileWrittenBy is
 * driven by a callback that plays a writer which succeeds, fails or lies about having written.
 */
#include "platform/linux/posix/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::modeOf;
using platform_test::readFile;
using platform_test::sortedEntries;
using platform_test::TempDir;
using platform_test::writeFile;

// The atomic write's two ways: through an unnamed file, and the fallback.
constexpr TemporaryFile kBothWays[] = {TemporaryFile::kUnnamedWherePossible,
                                       TemporaryFile::kNamed};

TEST(AtomicFileTest, ReplacesOrFailsWithoutLeftovers) {
  enum class Before { kNothing, kFile, kEmptyFolder, kFullFolder };
  const struct {
    const char* name;
    Before before;
    const char* target;  // relative to the temp folder
    const char* bytes;
    bool wantOk;
    std::vector<std::string> wantEntries;  // of the temp folder afterwards
  } kCases[] = {
      {"new file", Before::kNothing, "t", "new", true, {"t"}},
      {"replaces a file", Before::kFile, "t", "new", true, {"t"}},
      {"empty body", Before::kFile, "t", "", true, {"t"}},
      {"missing folder", Before::kNothing, "missing/t", "new", false, {}},
      {"empty folder at the path", Before::kEmptyFolder, "t", "new", false, {"t"}},
      {"full folder at the path", Before::kFullFolder, "t", "new", false, {"t"}},
      {"path ends in a slash", Before::kEmptyFolder, "t/", "new", false, {"t"}},
  };
  for (const auto& c : kCases) {
    for (const TemporaryFile way : kBothWays) {
      SCOPED_TRACE(std::string(c.name) +
                   (way == TemporaryFile::kNamed ? ", named temporary file" : ", unnamed file"));
      TempDir temp;
      // Setup and content checks use "t" itself, while the call gets c.target, which may be
      // "missing/t" or "t/".
      const std::string target = temp / "t";
      if (c.before == Before::kFile) writeFile(target, "old contents");
      // An empty folder is tried apart from a full one because rmdir would succeed on it: code
      // that cleared the path first would pass the full case and still destroy the empty folder.
      if (c.before == Before::kEmptyFolder || c.before == Before::kFullFolder) {
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
      }
      if (c.before == Before::kFullFolder) writeFile(target + "/inner", "x");

      const std::string bytes = c.bytes;
      const Status written = replaceFileAtomically(temp / c.target, bytes, 0644, way);
      EXPECT_EQ(written.ok(), c.wantOk) << written.message();
      EXPECT_EQ(written.message().empty(), c.wantOk);

      // A leftover temporary file would show up here as an extra name. For "missing/t" the
      // expected list is empty, so the missing folder must not be created either.
      EXPECT_EQ(sortedEntries(temp.path()), c.wantEntries);
      if (c.wantOk) {
        EXPECT_EQ(readFile(target), bytes);
      }
      if (c.before == Before::kFullFolder) {
        EXPECT_EQ(sortedEntries(target), std::vector<std::string>{"inner"});
      }
    }
  }
}

// A new file and a replaced one end up as one link of a new inode: the bytes
// were never visible under the target's name before they were complete.
TEST(AtomicFileTest, LinksOneNewFileInPlace) {
  for (const TemporaryFile way : kBothWays) {
    SCOPED_TRACE(way == TemporaryFile::kNamed ? "named temporary file" : "unnamed file");
    TempDir temp;
    const std::string target = temp / "t";
    ASSERT_TRUE(replaceFileAtomically(target, "first", 0600, way).ok());
    struct stat first{};
    ASSERT_EQ(stat(target.c_str(), &first), 0);
    ASSERT_TRUE(replaceFileAtomically(target, "second", 0640, way).ok());
    struct stat second{};
    ASSERT_EQ(stat(target.c_str(), &second), 0);
    // The first file still occupies its inode while the second is written, so the number cannot be
    // reused. Equal numbers would mean the old file was overwritten in place.
    EXPECT_NE(first.st_ino, second.st_ino);
    // A temporary name left as a second hard link to the same inode would make this 2.
    EXPECT_EQ(second.st_nlink, 1u);
    // The mode comes from the second call, not from the 0600 of the file it replaces.
    EXPECT_EQ(second.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(sortedEntries(temp.path()), std::vector<std::string>{"t"});
  }
}

// The writer is handed a free hidden name in the target's folder and its
// file replaces the target only when it says it wrote all; whatever it
// leaves otherwise goes, and the old file stays.
TEST(AtomicFileTest, FileWrittenByNameReplacesOnlyWhenComplete) {
  const struct {
    const char* name;
    const char* target;    // relative to the temp folder
    const char* writes;    // what the writer puts in its file; nullptr: nothing
    bool writerSaysOk;
    bool wantOk;
    const char* wantTarget;  // the target's contents afterwards
  } kCases[] = {
      {"complete", "t", "new", true, true, "new"},
      {"writer fails midway", "t", "half", false, false, "old"},
      {"writer fails before writing", "t", nullptr, false, false, "old"},
      {"writer makes no file", "t", nullptr, true, false, "old"},
      {"missing folder", "missing/t", "new", true, false, "old"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    writeFile(temp / "t", "old");
    std::string given;
    const Status written =
        replaceFileWrittenBy(temp / c.target, 0640, [&](const std::string& temporary) {
          given = temporary;
          // The name must still be free when the writer gets it, as the writer is expected to
          // create the file itself.
          if (access(temporary.c_str(), F_OK) == 0) return Status::Error("name was taken");
          // writeFile reports no failure, so a writer called for the missing folder would still
          // claim success; the error then has to come from the replacement itself.
          if (c.writes != nullptr) writeFile(temporary, c.writes);
          return c.writerSaysOk ? Status::Ok() : Status::Error("writer failed");
        });
    EXPECT_EQ(written.ok(), c.wantOk) << written.message();
    // The writer's own message has to reach the caller unchanged. When the writer claims success
    // but the replacement fails, only the failure is checked, not its wording.
    if (!c.writerSaysOk) {
      EXPECT_EQ(written.message(), "writer failed");
    }
    EXPECT_EQ(readFile(temp / "t"), c.wantTarget);
    EXPECT_EQ(sortedEntries(temp.path()), std::vector<std::string>{"t"});
    if (c.wantOk) {
      // writeFile creates its file with the default mode less the umask, so 0640 shows that the
      // requested mode was applied to a file someone else made.
      EXPECT_EQ(modeOf(temp / "t"), 0640);
      // With a start position of 0, rfind matches at the beginning or not at all, so 0 means the
      // name starts with ".t." in the target's own folder. A rename can only replace a file within
      // one file system, which is why the folder matters.
      EXPECT_EQ(given.rfind(temp / ".t.", 0), 0u) << given;
    }
  }
}

TEST(AtomicFileTest, SymlinkReplacesWhatIsThereInOneStep) {
  const struct {
    const char* name;
    std::string_view before;  // "link", "file" or nothing
  } kCases[] = {{"new link", ""}, {"over a link", "link"}, {"over a file", "file"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string link = temp / "wallpaper";
    if (c.before == "link") {
      ASSERT_EQ(symlink("/old/picture", link.c_str()), 0);
    }
    if (c.before == "file") writeFile(link, "x");
    ASSERT_TRUE(replaceSymlink(link, "/new/picture.jpg").ok());
    char target[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back keep target a valid
    // string. On a regular file it returns -1, so an "over a file" case that left the file in
    // place fails here.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/new/picture.jpg");
    EXPECT_EQ(sortedEntries(temp.path()), std::vector<std::string>{"wallpaper"});
  }
  TempDir temp;
  // Without its parent folder the link cannot be made, and the parent must not be created on the
  // way.
  EXPECT_FALSE(replaceSymlink(temp / "missing/wallpaper", "/new/picture.jpg").ok());
  EXPECT_TRUE(sortedEntries(temp.path()).empty());
}

}  // namespace

}  // namespace mureval
