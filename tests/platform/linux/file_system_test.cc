/*
 * Runs PosixFileSystem against real files, folders and links: atomic writes, folder creation,
 * lookup, listing, removal and appending. A test sets the scene with direct system calls and the
 * helpers of platform_test, makes the call under test through files_, then reads the disk back
 * independently of it. The checks therefore cover what is left on disk, such as names, modes,
 * owners and bytes, as well as the returned status. Failing calls are checked too, mainly for
 * leaving nothing behind.
 */
#include "platform/linux/file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::modeOf;
using platform_test::readFile;
using platform_test::sortedEntries;
using platform_test::ScopedUmask;
using platform_test::TempDir;
using platform_test::writeFile;

// googletest builds a new fixture object for each test, so tests share neither temp_ nor the names
// made in it.
class FileSystemTest : public testing::Test {
 protected:
  std::string at(std::string_view name) const { return temp_ / name; }
  // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
  // runs on. The umask may also clear bits of 0755.
  void makeFolder(std::string_view name) const { ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0); }

  TempDir temp_;
  PosixFileSystem files_;
};

// A writer killed between linking its file and renaming it leaves a hidden
// name; the next write of the same file removes it, but never the name of a
// writer still at work (it holds its file locked) nor anything else.
TEST_F(FileSystemTest, AtomicWriteRemovesWhatKilledWritesLeft) {
  const std::string target = at("t");
  writeFile(at(".t.Abc123"), "abandoned");
  writeFile(at(".t.InUse1"), "in flight");
  const int inFlight = open(at(".t.InUse1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inFlight, 0);
  // flock belongs to the open file description, not to the process, so a second open of this file
  // meets the lock even within this one process. That lets the test play the other writer itself.
  ASSERT_EQ(flock(inFlight, LOCK_EX), 0);
  // "Folder" has six characters, just like "Abc123", so the name alone fits a leftover; being a
  // folder must spare it.
  makeFolder(".t.Folder");
  // Eight characters after ".t." instead of six.
  writeFile(at(".t.toolong1"), "not a temporary name");
  writeFile(at(".u.Abc123"), "another file's");

  ASSERT_TRUE(files_.writeAtomically(target, "new").ok());
  // Closing drops the lock, so it has to wait until the write has returned.
  close(inFlight);

  // Of the names laid out above only .t.Abc123 is gone. The exact list also shows that the write
  // left no temporary name of its own.
  EXPECT_EQ(sortedEntries(temp_.path()),
            (std::vector<std::string>{".t.Folder", ".t.InUse1", ".t.toolong1", ".u.Abc123", "t"}));
  EXPECT_EQ(readFile(target), "new");
}

TEST_F(FileSystemTest, AtomicWriteGivesNewFilesTheUmaskMode) {
  // The wanted mode is 0666 with the mask's bits cleared: for 027 that is 0640. A file left at the
  // 0600 that mkstemp gives would pass only under 077.
  const struct {
    mode_t mask;
    int wantMode;
  } kCases[] = {{022, 0644}, {077, 0600}, {0, 0666}, {027, 0640}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mask);
    ScopedUmask mask(c.mask);
    // One name per mask makes each write create a file instead of replacing one. The number is
    // decimal: 022 gives "mode18".
    const std::string path = at("mode" + std::to_string(c.mask));
    ASSERT_TRUE(files_.writeAtomically(path, "bytes").ok());
    EXPECT_EQ(modeOf(path), c.wantMode);
  }
}

TEST_F(FileSystemTest, AtomicWriteHandlesLongNames) {
  // The temporary name must stay within NAME_MAX even for a 255-byte name.
  const std::string path = at(std::string(255, 'n'));
  // 255 bytes is already NAME_MAX, so a hidden name in the pattern ".name.Abc123" would need 255 +
  // 8 = 263.
  EXPECT_TRUE(files_.writeAtomically(path, "long").ok());
  EXPECT_EQ(readFile(path), "long");
  EXPECT_EQ(sortedEntries(temp_.path()).size(), 1u);
}

TEST_F(FileSystemTest, CreateDirectoryMakesEveryLevelWithExactModeUnderAnyUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    ScopedUmask scoped(mask);
    // A new folder per mask, since levels left by the previous round would count as existing and
    // keep their mode.
    TempDir temp;
    ASSERT_EQ(mkdir((temp / "kept").c_str(), 0755), 0);
    // mkdir's mode is cut by the umask, to 0700 under 077; chmod is not, so "kept" starts at 0755
    // in every round.
    ASSERT_EQ(chmod((temp / "kept").c_str(), 0755), 0);

    const std::string top = temp / "kept/a/b/c";
    EXPECT_TRUE(files_.createDirectory(top, {0744, ""}).ok());

    EXPECT_EQ(modeOf(temp / "kept"), 0755);  // an existing folder is left alone
    for (const char* level : {"kept/a", "kept/a/b", "kept/a/b/c"}) {
      SCOPED_TRACE(level);
      // Under 077 a bare mkdir with 0744 would give 0700, so the mode must be set apart from the
      // umask.
      EXPECT_EQ(modeOf(temp / level), 0744);
    }
  }
}

// The named account becomes the owning user only: the group stays the one
// mkdir gave, here the creating process's own group.
TEST_F(FileSystemTest, CreateDirectoryGivesTheFoldersToTheNamedAccount) {
  const passwd* nobody = getpwnam("nobody");
  // Giving a folder to another user takes root's rights.
  if (nobody == nullptr || geteuid() != 0) GTEST_SKIP() << "needs root and an account nobody";
  // With equal groups the st_gid check below could not tell a kept group from a changed one.
  ASSERT_NE(nobody->pw_gid, getegid()) << "the account's group must differ from ours";

  ASSERT_TRUE(files_.createDirectory(at("x/y"), {0744, "nobody"}).ok());

  for (const char* level : {"x", "x/y"}) {
    SCOPED_TRACE(level);
    struct stat st{};
    ASSERT_EQ(stat(at(level).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, getegid());
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, which must
    // be clear.
    EXPECT_EQ(st.st_mode & 07777, 0744u);
  }
}

TEST_F(FileSystemTest, CreateDirectoryReportsWhatStandsInTheWay) {
  writeFile(at("file"), "x");
  makeFolder("folder");
  const struct {
    const char* name;
    std::string path;
    std::string owner;
    bool wantError;
  } kCases[] = {
      {"a file above the folder", at("file/sub"), "", true},
      {"a file at the path", at("file"), "", true},
      {"empty path", "", "", true},
      {"unknown account", at("new"), "no-such-account-here", true},
      {"existing folder", at("folder"), "", false},
      {"trailing and double slashes", at("p//q/"), "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status made = files_.createDirectory(c.path, {0744, c.owner});
    EXPECT_EQ(!made.ok(), c.wantError) << made.message();
    if (!made.ok()) {
      EXPECT_FALSE(made.message().empty());
    }
  }
  EXPECT_FALSE(files_.fileExists(at("new")));  // nothing made for an unknown account
  EXPECT_EQ(modeOf(at("p/q")), 0744);
}

TEST_F(FileSystemTest, ItemAtFollowsLinks) {
  writeFile(at("file"), "x");
  makeFolder("folder");
  ASSERT_EQ(symlink(at("folder").c_str(), at("link-to-folder").c_str()), 0);
  // symlink does not check its target, so a link to a name that was never made succeeds.
  ASSERT_EQ(symlink(at("gone").c_str(), at("dangling").c_str()), 0);
  const struct {
    const char* name;
    bool wantExists;
    bool wantFolder;
  } kCases[] = {
      {"file", true, false},           {"folder", true, true},   {"missing", false, false},
      {"link-to-folder", true, true}, {"dangling", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto item = files_.itemAt(at(c.name));
    EXPECT_EQ(item.exists, c.wantExists);
    EXPECT_EQ(item.isDirectory, c.wantFolder);
    // fileExists answers true for folders as well, and must agree with itemAt on links.
    EXPECT_EQ(files_.fileExists(at(c.name)), c.wantExists);
  }
}

TEST_F(FileSystemTest, ContentsListsBareNamesOrNothing) {
  makeFolder("dir");
  makeFolder("dir/sub");
  makeFolder("empty");
  for (const char* name : {"dir/a.jpg", "dir/.hidden", "dir/sub/deep"}) writeFile(at(name), "x");

  auto names = files_.contentsOfDirectory(at("dir"));
  ASSERT_TRUE(names.ok()) << names.message();
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(names->begin(), names->end());
  // "sub" appears without its "deep": the listing does not descend, and it leaves out "." and
  // "..".
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a.jpg", "sub"}));

  // The fallback value makes a failed listing differ from an empty one.
  EXPECT_EQ(files_.contentsOfDirectory(at("empty")).valueOr({"not listed"}),
            std::vector<std::string>{});
  for (const char* unlisted : {"missing", "dir/a.jpg"}) {
    SCOPED_TRACE(unlisted);
    const auto listed = files_.contentsOfDirectory(at(unlisted));
    EXPECT_FALSE(listed.ok());
    EXPECT_NE(listed.message().find(at(unlisted)), std::string::npos) << listed.message();
  }
}

// The clean-up of old wallpapers removes through this: one file or link at
// a time, never a folder (empty or not) and never what a link points to.
TEST_F(FileSystemTest, RemoveUnlinksOneFileOrLinkNeverAFolder) {
  makeFolder("tree");
  makeFolder("tree/sub");
  writeFile(at("tree/sub/f"), "x");
  makeFolder("empty");
  writeFile(at("file"), "x");
  makeFolder("target");
  writeFile(at("target/kept"), "x");
  ASSERT_EQ(symlink(at("target").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(symlink(at("gone").c_str(), at("dangling").c_str()), 0);
  const struct {
    const char* name;
    bool wantRemoved;
  } kCases[] = {
      {"file", true},  {"link", true},     {"dangling", true}, {"tree", false},
      {"empty", false}, {"missing", false}, {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status removed = files_.removeItem(*c.name ? at(c.name) : "");
    EXPECT_EQ(removed.ok(), c.wantRemoved) << removed.message();
    // The message is empty exactly when the removal succeeded.
    EXPECT_EQ(removed.message().empty(), c.wantRemoved);
  }
  EXPECT_EQ(sortedEntries(temp_.path()), (std::vector<std::string>{"empty", "target", "tree"}));
  EXPECT_EQ(readFile(at("tree/sub/f")), "x");
  EXPECT_EQ(readFile(at("target/kept")), "x");  // the link's target survives
}

TEST_F(FileSystemTest, AppendAddsAfterEarlierBytesAndCreatesOnlyTheFile) {
  // Fixes the mode expected of new.log: 0666 without 022 is 0644.
  ScopedUmask mask(022);
  writeFile(at("log"), "\n[first]");
  EXPECT_TRUE(files_.append(at("log"), "\n[second]").ok());
  EXPECT_EQ(readFile(at("log")), "\n[first]\n[second]");

  EXPECT_TRUE(files_.append(at("new.log"), "\n[entry]").ok());
  EXPECT_EQ(readFile(at("new.log")), "\n[entry]");
  EXPECT_EQ(modeOf(at("new.log")), 0644);

  // Only the last name may be created; a missing parent is an error and stays missing.
  EXPECT_FALSE(files_.append(at("no-folder/log"), "x").ok());
  EXPECT_FALSE(files_.fileExists(at("no-folder")));

  makeFolder("folder.log");
  EXPECT_FALSE(files_.append(at("folder.log"), "x").ok());
}

}  // namespace

}  // namespace mureval
