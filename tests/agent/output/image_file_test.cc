/*
 * Checks how image bytes are given a type and how they are stored under a name. The type comes
 * from the first byte alone, and storeImageFile adds it as the extension when the caller asks for
 * one. A stored image yields its path; a failed write yields nullopt and one fixed error entry,
 * which the tests read from the fake platform's streams.
 */
#include <gtest/gtest.h>

#include "agent/output/output.h"
#include "platform/fake/fake_platform_services.h"
#include "tests/agent/log_destinations_reset.h"

namespace mureval {

namespace {

// The whole console entry, with the epoch stamp of the fake's default clock and the final newline.
// It is the same for each kind of failure.
constexpr char kWriteError[] =
    "\n[1970-01-01 00:00:00.000] Error writing image file to hard disk, directory does not "
    "exist or lacking write permission.\n";

// One byte per character, with no terminating zero, so sizes and contents compare exactly.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// 0xFF gives jpg, 0x89 png, 'G' gif, and 'I' or 'M' tiff; other bytes and empty data give nullopt.
// Plain text can therefore pass as an image: "Mureval" counts as tiff because of its 'M'.
TEST(ContentTypeForImageDataTest, LooksAtTheFirstByteOnly) {
  const struct {
    const char* name;
    Bytes data;
    std::optional<std::string> want;
  } kCases[] = {
      {"jpeg", {0xFF, 0xD8, 0xFF}, "jpg"},
      {"png", {0x89, 'P', 'N', 'G'}, "png"},
      {"gif", bytesOf("GIF89a"), "gif"},
      {"tiff II", bytesOf("II*"), "tiff"},
      {"tiff MM", bytesOf("MM"), "tiff"},
      {"text starting with G", bytesOf("Good morning"), "gif"},
      {"text starting with I", bytesOf("I am no image"), "tiff"},
      {"text starting with M", bytesOf("Mureval"), "tiff"},
      {"one byte", {0xFF}, "jpg"},
      {"html", bytesOf("<html>"), std::nullopt},
      {"zero byte", {0x00, 0xFF}, std::nullopt},
      {"lower-case g", bytesOf("gif"), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contentTypeForImageData(c.data), c.want);
  }
}

// Holds a platform with an empty /pics for the single-case tests. The table tests build a new one
// per case, so that files and failures do not carry over.
class StoreImageFileTest : public ConsoleLogsTest {
 protected:
  StoreImageFileTest() { platform_.addFolder("/pics"); }
  FakePlatformServices platform_;
};

// The path is folder, "/", name, and with needsExtension also "." and the sniffed type: "/pics"
// and "custom_image1" with data "MM" give "/pics/custom_image1.tiff". Without the flag the bytes
// do not matter, so cat.png keeps its name over JPEG data. A folder ending in "/" yields a double
// slash, which is kept.
TEST_F(StoreImageFileTest, FormsThePathByConcatenation) {
  const struct {
    const char* name;
    const char* folder;
    const char* fileName;
    bool needsExtension;
    Bytes data;
    const char* wantPath;
  } kCases[] = {
      {"jpeg sniffed", "/pics", "bing_daily20240305_130509", true, {0xFF, 0xD8},
       "/pics/bing_daily20240305_130509.jpg"},
      {"png sniffed", "/pics", "nat_geo20240305_130509", true, {0x89, 'P'},
       "/pics/nat_geo20240305_130509.png"},
      {"tiff sniffed", "/pics", "custom_image1", true, bytesOf("MM"), "/pics/custom_image1.tiff"},
      {"name kept", "/pics", "cat.png", false, {0xFF, 0xD8}, "/pics/cat.png"},
      {"folder ending in /", "/pics/", "cat.gif", false, bytesOf("GIF"), "/pics//cat.gif"},
      // Unknown first byte or no bytes: the name alone, with no "." added.
      {"unknown first byte", "/pics", "custom_image1", true, bytesOf("<html>"),
       "/pics/custom_image1"},
      {"empty, needs extension", "/pics", "custom_image1", true, {}, "/pics/custom_image1"},
      {"empty, name kept", "/pics", "cat.jpg", false, {}, "/pics/cat.jpg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    platform.addFolder("/pics");
    EXPECT_EQ(storeImageFile(platform, c.folder, c.fileName, c.needsExtension, c.data),
              c.wantPath);
    // One write per call, straight to the final path. Empty data is written too and leaves an
    // empty file.
    EXPECT_EQ(platform.writtenPaths, std::vector<std::string>{c.wantPath});
    EXPECT_EQ(platform.fileBytes(c.wantPath), c.data);  // stored unchanged
    EXPECT_EQ(platform.standardOutput + platform.standardError, "");
  }
}

TEST_F(StoreImageFileTest, ReplacesAnEarlierFile) {
  platform_.addFile("/pics/cat.jpg", bytesOf("old"));
  EXPECT_EQ(storeImageFile(platform_, "/pics", "cat.jpg", false, {0xFF, 1}), "/pics/cat.jpg");
  // The new content is shorter than the old, so a leftover third byte would show here.
  EXPECT_EQ(platform_.fileBytes("/pics/cat.jpg"), (Bytes{0xFF, 1}));
  EXPECT_EQ(platform_.standardError, "");
}

// A failed write leaves no file and no part of one, keeps an earlier file,
// and writes the one fixed message, without the path.
TEST_F(StoreImageFileTest, FailedWriteWritesItsEntry) {
  const struct {
    const char* name;
    const char* folder;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*setUp)(FakePlatformServices&);
  } kCases[] = {
      {"disk full", "/pics", [](FakePlatformServices& p) { p.diskFull = true; }},
      {"folder not writable", "/pics", [](FakePlatformServices& p) { p.unwritableFolders = {"/pics"}; }},
      {"failing write", "/pics", [](FakePlatformServices& p) { p.failingWrites = {"/pics/cat.jpg"}; }},
      {"folder missing", "/gone", [](FakePlatformServices&) {}},
      {"plain file at the folder path", "/pics/file", [](FakePlatformServices&) {}},
      {"folder at the image path", "/pics", [](FakePlatformServices& p) { p.addFolder("/pics/cat.jpg"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    // This file also creates /pics. It is the folder path in one case and an uninvolved neighbour
    // in the others, where it must survive.
    platform.addFile("/pics/file", bytesOf("keep"));
    // Applied after the seeding, so the neighbour is in place before the failure is switched on.
    c.setUp(platform);
    EXPECT_EQ(storeImageFile(platform, c.folder, "cat.jpg", false, {0xFF}), std::nullopt);
    EXPECT_EQ(platform.standardError, kWriteError);
    EXPECT_EQ(platform.standardOutput, "");
    // With cat.jpg absent from the list, neither a finished file nor a partial one was left.
    EXPECT_EQ(platform.filePaths(), std::vector<std::string>{"/pics/file"});
    EXPECT_EQ(platform.fileBytes("/pics/file"), bytesOf("keep"));
  }
}

// The earlier picture must survive a write that fails: the caller gets nullopt and "old" is still
// there in full.
TEST_F(StoreImageFileTest, FailedWriteKeepsTheEarlierFile) {
  platform_.addFile("/pics/cat.jpg", bytesOf("old"));
  platform_.failingWrites = {"/pics/cat.jpg"};
  EXPECT_EQ(storeImageFile(platform_, "/pics", "cat.jpg", false, {0xFF}), std::nullopt);
  EXPECT_EQ(platform_.fileBytes("/pics/cat.jpg"), bytesOf("old"));
}

}  // namespace

}  // namespace mureval
