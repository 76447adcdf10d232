/*
 * Pins the complete table of default settings, keys, values and kinds, that a given downloads
 * folder produces.
 */
#include "shared/setting_keys.h"
#include "shared/setting_table.h"

#include <gtest/gtest.h>

namespace mureval {

namespace {

// The argument must come back unchanged as DownloadsDirectory; the other nine values do not depend
// on it.
TEST(MakeDefaultsTableTest, HoldsTenDefaultsOfTheirKinds) {
  const auto table = makeDefaultsTable("/home/ann/Pictures/Mureval");
  const PropertyValue::Dictionary want{
      {"WallpaperSource", PropertyValue("Bing Daily Image")},
      {"DownloadInterval", PropertyValue("every 6 hours")},
      {"WallpaperSourceCustomURL", PropertyValue("")},
      {"WallpaperSourceCustomSubreddit", PropertyValue("/r/wallpapers")},
      {"DownloadsDirectory", PropertyValue("/home/ann/Pictures/Mureval")},
      {"RetryWhenNetworkDown", PropertyValue(true)},
      {"RetryInterval", PropertyValue(30)},
      {"RetryCount", PropertyValue(10)},
      {"Enabled", PropertyValue(false)},
      {"DeleteOldWallpapers", PropertyValue(false)},
  };
  // Stops the test on an empty result, which the next line would otherwise dereference.
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, want);  // the kinds count too: 30 is an integer, not a real
  EXPECT_FALSE(table->count(kSaveLogs));
}

}  // namespace

}  // namespace mureval
