/*
 * Runs the clean-up of old wallpapers and the creation of the downloads folder against a fake
 * platform. Each table case or test seeds its own fake with files, folders and failures, calls one
 * of the two functions, then compares what the fake recorded: paths removed, folders made, text on
 * the two output streams. The one state outside the fake is the global errorLogFileName, which
 * decides whether an error entry goes to the console or is appended to a file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/output/output.h"
#include "platform/fake/fake_platform_services.h"
#include "tests/agent/log_destinations_reset.h"

namespace mureval {

namespace {

using Paths = std::vector<std::string>;

// The fake clock starts at the Unix epoch.
constexpr char kCreateError[] =
    "Error when attempting to create (non-existant) downloads directory: ";

// Seven plain files and a subfolder named like an image, with an image inside.
void addOldWallpapers(FakePlatformServices& platform) {
  // Each file starts with 0xFF, the JPEG lead byte, so a clean-up that judged by content would
  // take d.tiff and g.txt too. Only the name's suffix may count, and in lower case.
  for (const char* name : {"a.jpg", "b.png", "c.gif", "d.tiff", "e.JPG", "f.jpeg", "g.txt"}) {
    platform.addFile(std::string("/pics/") + name, {0xFF});
  }
  // Adding the inner file is enough to make the folder h.jpg exist, which the folderExists check
  // relies on.
  platform.addFile("/pics/h.jpg/inner.jpg", {0xFF});
}

// Works on a copy, so the fake's record keeps its order. Sorting leaves the order of removals
// open.
Paths sorted(Paths paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

using DeleteOldWallpapersTest = ConsoleLogsTest;

// Entry paths get one "/" before the name whether or not the folder text ends in one.
TEST_F(DeleteOldWallpapersTest, RemovesOnlyJpgPngGifFiles) {
  for (const char* folder : {"/pics", "/pics/"}) {
    SCOPED_TRACE(folder);
    FakePlatformServices platform;
    addOldWallpapers(platform);
    deleteOldWallpapers(platform, folder);
    // Compared unsorted, so this list has to stay in path order, as filePaths returns it.
    EXPECT_EQ(platform.filePaths(), (Paths{"/pics/d.tiff", "/pics/e.JPG", "/pics/f.jpeg",
                                           "/pics/g.txt", "/pics/h.jpg/inner.jpg"}));
    EXPECT_TRUE(platform.folderExists("/pics/h.jpg"));
    EXPECT_EQ(sorted(platform.removedPaths),
              (Paths{"/pics/a.jpg", "/pics/b.png", "/pics/c.gif"}));
    EXPECT_EQ(platform.standardOutput + platform.standardError, "");
  }
}

// The suffix may be the whole name: ".jpg" goes with nothing before the dot, while ".jpgx" has the
// text but does not end in it.
TEST_F(DeleteOldWallpapersTest, NameThatIsOnlyTheSuffixIsRemoved) {
  FakePlatformServices platform;
  platform.addFile("/pics/.jpg", {});
  platform.addFile("/pics/.jpgx", {});
  deleteOldWallpapers(platform, "/pics");
  EXPECT_EQ(platform.filePaths(), Paths{"/pics/.jpgx"});
}

// A file that cannot be removed stays and the loop goes on with the others.
TEST_F(DeleteOldWallpapersTest, GoesOnAfterAFailedRemoval) {
  FakePlatformServices platform;
  addOldWallpapers(platform);
  // The refused file is the first by name, so a loop that gave up there would leave b.png and
  // c.gif behind.
  platform.undeletablePaths = {"/pics/a.jpg"};
  deleteOldWallpapers(platform, "/pics");
  EXPECT_TRUE(platform.fileBytes("/pics/a.jpg"));
  EXPECT_FALSE(platform.fileBytes("/pics/b.png"));
  EXPECT_FALSE(platform.fileBytes("/pics/c.gif"));
  // The failed removal is silent: it writes neither a log entry nor an error.
  EXPECT_EQ(platform.standardOutput + platform.standardError, "");
}

TEST_F(DeleteOldWallpapersTest, MissingOrUnreadableFolderRemovesNothing) {
  const struct {
    const char* name;
    const char* folder;
    bool unreadable;
  } kCases[] = {
      {"missing", "/home/ann/Pictures/Mureval", false},
      {"unreadable", "/pics", true},
      {"empty text", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    addOldWallpapers(platform);
    if (c.unreadable) platform.unreadableFolders = {"/pics"};
    deleteOldWallpapers(platform, c.folder);
    // The folder text reaches the platform unchanged and exactly once, even when empty. A listing
    // that fails is treated like one with no entries.
    EXPECT_EQ(platform.listedFolders, Paths{c.folder});
    EXPECT_TRUE(platform.removedPaths.empty());
    // Clean-up must not make the folder it finds absent; that is left to ensureDownloadsDirectory.
    EXPECT_FALSE(platform.folderExists("/home/ann/Pictures/Mureval"));
  }
}

using EnsureDownloadsDirectoryTest = ConsoleLogsTest;

TEST_F(EnsureDownloadsDirectoryTest, CreatesMissingFoldersWith0744AndTheUser) {
  FakePlatformServices platform;
  // Only the home folder exists, so three levels have to be made, outermost first.
  platform.addFolder("/home/ann");
  platform.accountName = "ann";
  EXPECT_TRUE(ensureDownloadsDirectory(platform, "/home/ann/Pictures/Wall/Mureval"));
  // Stops the test on a wrong count, because the loop below indexes three entries.
  ASSERT_EQ(platform.createdFolders.size(), 3u);
  const char* wantPaths[] = {"/home/ann/Pictures", "/home/ann/Pictures/Wall",
                             "/home/ann/Pictures/Wall/Mureval"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(wantPaths[i]);
    EXPECT_EQ(platform.createdFolders[i].path, wantPaths[i]);
    // Octal 0744 gives the owner full rights and others read only. It applies to the folders made
    // on the way as well as to the last.
    EXPECT_EQ(platform.createdFolders[i].attributes.posixPermissions, 0744u);
    EXPECT_EQ(platform.createdFolders[i].attributes.ownerAccountName, "ann");
  }
  EXPECT_EQ(platform.standardOutput + platform.standardError, "");
}

// Anything at the path counts as present, also a plain file; "~" is literal.
TEST_F(EnsureDownloadsDirectoryTest, SucceedsWithoutCreatingWhenSomethingIsThere) {
  const struct {
    const char* name;
    const char* folder;
    bool wantCreated;
  } kCases[] = {
      {"existing folder", "/pics", false},
      {"plain file at the path", "/pics/file", false},
      {"tilde taken literally", "~/Pictures/Mureval", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    // This one file serves two cases: it is the plain file itself, and it brings the folder /pics
    // with it.
    platform.addFile("/pics/file", {1});
    EXPECT_TRUE(ensureDownloadsDirectory(platform, c.folder));
    EXPECT_EQ(!platform.createdFolders.empty(), c.wantCreated);
    if (c.wantCreated) {
      EXPECT_EQ(platform.createdFolders.back().path, "~/Pictures/Mureval");
    }
    EXPECT_EQ(platform.standardError, "");
  }
}

// One error entry ending with the folder text as stored, also when it is empty.
TEST_F(EnsureDownloadsDirectoryTest, CreationFailureWritesItsEntry) {
  const struct {
    const char* name;
    const char* folder;
  } kCases[] = {
      {"folder above not writable", "/locked/Mureval/"},
      {"empty text", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    platform.addFolder("/locked");
    platform.unwritableFolders = {"/locked"};
    EXPECT_FALSE(ensureDownloadsDirectory(platform, c.folder));
    // The stamp is the fake's default clock, the epoch. "/locked/Mureval/" keeps its final slash,
    // and the empty text leaves the entry ending in "directory: ".
    EXPECT_EQ(platform.standardError,
              std::string("\n[1970-01-01 00:00:00.000] ") + kCreateError + c.folder + "\n");
    EXPECT_EQ(platform.standardOutput, "");
    EXPECT_TRUE(platform.createdFolders.empty());
  }
}

TEST_F(EnsureDownloadsDirectoryTest, ErrorEntryGoesToTheErrorLogFile) {
  FakePlatformServices platform;
  platform.addFolder("/logs");
  // A full disk makes both the folder creation and the append to the log fail.
  platform.diskFull = true;
  errorLogFileName = "/logs/err.log";
  EXPECT_FALSE(ensureDownloadsDirectory(platform, "/new"));
  // A full disk loses the entry too; what matters is that none reached the console.
  EXPECT_EQ(platform.standardOutput + platform.standardError, "");
  platform.diskFull = false;
  // Now the root refuses new folders but /logs still takes writes, so the entry can be stored.
  platform.unwritableFolders = {"/"};
  EXPECT_FALSE(ensureDownloadsDirectory(platform, "/new"));
  const auto log = platform.fileBytes("/logs/err.log");
  ASSERT_TRUE(log);
  // The file holds just the second entry, so the lost one was not kept for later. In a file the
  // entry has no final newline, unlike on the console.
  EXPECT_EQ(std::string(log->begin(), log->end()),
            std::string("\n[1970-01-01 00:00:00.000] ") + kCreateError + "/new");
}

}  // namespace

}  // namespace mureval
