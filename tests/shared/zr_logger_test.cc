/*
 * Checks the log functions from message format to final bytes. A call fills the %@ placeholders,
 * puts a time stamp in front and hands the entry to standard output, standard error or a file,
 * depending on the function and on whether its destination is empty. The fake platform supplies a
 * fixed clock and keeps the output in memory, so entries can be compared exactly.
 */
#include "shared/zr_logger.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform_services.h"
#include "tests/shared/test_clock.h"

namespace mureval {

namespace {

// The line feed comes first and none follows, which is the form an entry has in a file. The
// clock's .123456 seconds are cut to .123.
constexpr char kStampedHello[] = "\n[2024-03-05 13:05:09.123] hello ann";

// Gives a missing file a text of its own, so that it cannot be mistaken for an empty file.
std::string text(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<no file>");
}

// Fixes the clock and adds /logs, because a log function does not make the folder of its file.
class ZRLoggerTest : public testing::Test {
 protected:
  ZRLoggerTest() {
    platform_.clock = testClock();
    platform_.addFolder("/logs");
  }
  FakePlatformServices platform_;
};

// Which stream or file receives the entry, and its bytes exactly: the console
// gets a line feed after the entry, a file the entry alone.
TEST_F(ZRLoggerTest, WritesOneEntryToTheRightPlace) {
  enum Call { kLog, kFileLog, kErrFileLog };
  const struct {
    const char* name;
    Call call;
    const char* destination;
    std::string wantOut, wantErr, wantFile;
  } kCases[] = {
      {"ZRLog", kLog, "", std::string(kStampedHello) + "\n", "", "<no file>"},
      {"ZRFileLog to console", kFileLog, "", std::string(kStampedHello) + "\n", "", "<no file>"},
      {"ZRErrFileLog to console", kErrFileLog, "", "", std::string(kStampedHello) + "\n",
       "<no file>"},
      {"ZRFileLog to file", kFileLog, "/logs/a.log", "", "", kStampedHello},
      {"ZRErrFileLog to file", kErrFileLog, "/logs/a.log", "", "", kStampedHello},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own platform; output left from an earlier row would otherwise be counted
    // in this one.
    FakePlatformServices platform;
    platform.clock = testClock();
    platform.addFolder("/logs");
    const std::string name = "ann";
    switch (c.call) {
      case kLog: ZRLog(platform, "hello %@", name); break;
      case kFileLog: ZRFileLog(platform, c.destination, "hello %@", name); break;
      case kErrFileLog: ZRErrFileLog(platform, c.destination, "hello %@", name); break;
    }
    EXPECT_EQ(platform.standardOutput, c.wantOut);
    EXPECT_EQ(platform.standardError, c.wantErr);
    // Read in console rows too, where "<no file>" shows that logging to the console leaves no file
    // behind.
    EXPECT_EQ(text(platform.fileBytes("/logs/a.log")), c.wantFile);
  }
}

TEST_F(ZRLoggerTest, AppendsEntriesInCallOrder) {
  ZRFileLog(platform_, "/logs/out.log", "first");
  // 9.123456 s plus 1.5 s is 10.623456 s, hence the stamp 10.623 below.
  platform_.clock += std::chrono::milliseconds(1500);
  ZRErrFileLog(platform_, "/logs/out.log", "second");
  ZRErrFileLog(platform_, "/logs/out.log", "third");  // same millisecond, same stamp
  EXPECT_EQ(text(platform_.fileBytes("/logs/out.log")),
            "\n[2024-03-05 13:05:09.123] first"
            "\n[2024-03-05 13:05:10.623] second"
            "\n[2024-03-05 13:05:10.623] third");
  EXPECT_EQ(platform_.standardOutput + platform_.standardError, "");
}

TEST_F(ZRLoggerTest, ExistingFileKeepsItsBytes) {
  platform_.addFile("/logs/empty.log", {});
  platform_.addFile("/logs/old.log", {'o', 'l', 'd'});
  ZRFileLog(platform_, "/logs/empty.log", "x");
  // old.log does not end in a line feed. The one that opens the entry keeps "old" and the stamp on
  // separate lines.
  ZRFileLog(platform_, "/logs/old.log", "x");
  EXPECT_EQ(text(platform_.fileBytes("/logs/empty.log")), "\n[2024-03-05 13:05:09.123] x");
  EXPECT_EQ(text(platform_.fileBytes("/logs/old.log")), "old\n[2024-03-05 13:05:09.123] x");
}

// With the folder missing, a folder at the path or a full disk the entry is
// lost: nothing on the console either, and no folder is made.
TEST_F(ZRLoggerTest, FailedFileWriteLosesTheEntrySilently) {
  const struct {
    const char* name;
    const char* path;
    bool diskFull;
  } kCases[] = {
      {"missing folder", "/home/ann/Logs/mureval/mureval.stderr.log", false},
      {"folder at the path", "/logs", false},
      {"disk full", "/logs/new.log", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    platform.addFolder("/logs");
    platform.diskFull = c.diskFull;
    // Both file functions are tried on each path. The clock is left unset, as no stamp should
    // appear anywhere.
    ZRErrFileLog(platform, c.path, "Error %@", std::string("x"));
    ZRFileLog(platform, c.path, "ok");
    EXPECT_EQ(platform.standardOutput + platform.standardError, "");
    // Covers the full disk as well: not even an empty new.log may stay behind.
    EXPECT_TRUE(platform.filePaths().empty());
    EXPECT_TRUE(platform.createdFolders.empty());
    EXPECT_FALSE(platform.folderExists("/home/ann/Logs"));
  }
}

// Text that has been inserted is not scanned again. Otherwise the %@ inside the path would count
// as a third placeholder and vanish, since no argument is left for it.
TEST_F(ZRLoggerTest, PercentInAnArgumentIsCarriedUnchanged) {
  ZRErrFileLog(platform_, "", "Error setting wallpaper (%@) to %@", std::string("Other ..."),
               std::string("/pics/100%@_%d%s.jpg"));
  EXPECT_EQ(platform_.standardError,
            "\n[2024-03-05 13:05:09.123] Error setting wallpaper (Other ...) to "
            "/pics/100%@_%d%s.jpg\n");
}

// Only the pair %@ is a placeholder. A percent sign before it does not escape it, so "%%@" with
// "x" gives "%x", and "%d" or a final "%" passes through as it is.
TEST(ZRFormatMessageTest, FillsPlaceholdersInOrder) {
  const struct {
    const char* format;
    std::vector<std::string_view> args;
    const char* want;
  } kCases[] = {
      {"plain", {}, "plain"},
      {"(%@) to %@", {"a", "b"}, "(a) to b"},
      {"%@%@", {"a"}, "a"},              // a placeholder without an argument is empty
      {"%@", {"a", "b"}, "a"},           // extra arguments are not used
      {"100% %d %%@ end%", {"x"}, "100% %d %x end%"},
      {"two\nlines %@", {"a\nb"}, "two\nlines a\nb"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(ZRFormatMessage(c.format, c.args), c.want);
  }
}

}  // namespace

}  // namespace mureval
