// A preferences file that another program wrote in the binary format can
// hold a dictionary key with a NUL in it. Reading such a key once aborted
// every run and every settings command; the store keeps it like any other
// key, for reads and for rewrites, which stay binary.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/preferences_store.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::TempDir;
using platform_test::writeFile;

// {"RetryCount": 3, "b\u00e4d\0key": "x", "WallpaperSource": "Reddit"} as
// Python's plistlib writes it in the binary format: the middle key, not being
// ASCII, is a UTF-16 text, NUL included.
const std::string kNulKeyList(
    "bplist00\xd3\x01\x02\x03\x04\x05\x06ZRetryCount_\x10\x0fWallpaperSource"
    "g\x00\x62\x00\xe4\x00\x64\x00\x00\x00\x6b\x00\x65\x00\x79\x10\x03VRedditQx"
    "\x08\x0f\x1a\x2c\x3b\x3d\x44\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00"
    "\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x46",
    109);

TEST(PreferencesFileTest, KeyHoldingANulIsKeptWithTheRest) {
  const TempDir temp;
  const std::string path = temp / "com.mureval.plist";
  writeFile(path, kNulKeyList);
  PlistPreferencesStore store(path);

  const std::string nulKey("b\xC3\xA4" "d\0key", 8);
  const PropertyValue::Dictionary stored{
      {"RetryCount", PropertyValue(3)}, {"WallpaperSource", "Reddit"}, {nulKey, "x"}};
  const auto snapshot = store.readAll();
  EXPECT_EQ(snapshot.state, PlistPreferencesStore::FileState::kBinary);
  EXPECT_EQ(snapshot.values, stored);
  EXPECT_EQ(store.copyPreferenceValue("WallpaperSource"), PropertyValue("Reddit"));

  ASSERT_TRUE(store.setPreferenceValue("RetryInterval", PropertyValue(5)).ok());
  auto want = stored;
  want.emplace("RetryInterval", PropertyValue(5));
  const auto rewritten = store.readAll();
  EXPECT_EQ(rewritten.state, PlistPreferencesStore::FileState::kBinary);
  EXPECT_EQ(rewritten.values, want);
}

}  // namespace

}  // namespace mureval
