/*
 * Checks how AppSettings combines two layers: values in the preference store and a table of
 * defaults behind them. A getter looks in the store first, then in the table, and otherwise
 * answers absent, or false for the boolean getter. The fake platform plays the store and records
 * reads and writes, so the tests can also see when AppSettings goes to it. The table is held by
 * shared pointer, which makes edits by its owner visible to the getters.
 */
#include "shared/app_settings.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform_services.h"

namespace mureval {

namespace {

using Value = std::optional<PropertyValue>;

// Builds a new table at each call, so a test may alter its own copy, or compare a used one with an
// untouched one. SaveLogs is left out on purpose: the rows for it need a key without a default.
std::shared_ptr<PropertyValue::Dictionary> testDefaults() {
  return std::make_shared<PropertyValue::Dictionary>(PropertyValue::Dictionary{
      {"WallpaperSource", PropertyValue("Bing Daily Image")},
      {"DownloadsDirectory", PropertyValue("/home/ann/Pictures/Mureval")},
      {"RetryWhenNetworkDown", PropertyValue(true)},
      {"RetryCount", PropertyValue(10)},
      {"Enabled", PropertyValue(false)},
  });
}

// store_ must be declared before settings_, which is constructed from it; members are initialised
// in the order of declaration.
class AppSettingsTest : public testing::Test {
 protected:
  AppSettingsTest() { settings_.setDefaults(testDefaults()); }
  FakePlatformServices store_;
  AppSettings settings_{store_};
};

// The text and number getters run the same steps, so each row checks both,
// and the boolean getter on the same key.
TEST_F(AppSettingsTest, StoredValueWinsElseDefaultElseAbsent) {
  const struct {
    const char* name;
    const char* key;
    // std::nullopt leaves the key out of the store, which differs from storing an empty text: the
    // empty text still beats the default.
    Value stored;
    Value want;
    bool wantBool;
  } kCases[] = {
      {"stored empty text", "DownloadsDirectory", PropertyValue(""), PropertyValue(""), false},
      {"stored text", "WallpaperSource", PropertyValue("Reddit"), PropertyValue("Reddit"), false},
      {"default text", "WallpaperSource", std::nullopt, PropertyValue("Bing Daily Image"), false},
      {"stored false", "RetryWhenNetworkDown", PropertyValue(false), PropertyValue(false), false},
      {"default true", "RetryWhenNetworkDown", std::nullopt, PropertyValue(true), true},
      {"default false", "Enabled", std::nullopt, PropertyValue(false), false},
      {"stored 0", "RetryWhenNetworkDown", PropertyValue(0), PropertyValue(0), false},
      {"stored 1", "RetryWhenNetworkDown", PropertyValue(1), PropertyValue(1), true},
      {"number under a text key", "WallpaperSource", PropertyValue(5), PropertyValue(5), true},
      {"text under a number key", "RetryCount", PropertyValue("3"), PropertyValue("3"), true},
      {"real kept as real", "RetryCount", PropertyValue(2.9), PropertyValue(2.9), true},
      {"neither stored nor default", "SaveLogs", std::nullopt, std::nullopt, false},
      {"stored, no default", "SaveLogs", PropertyValue(true), PropertyValue(true), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The rows share one store. Without this, the false stored by the row "stored false" would
    // hide the default that "default true" looks for.
    store_.preferences.clear();
    if (c.stored) store_.preferences[c.key] = *c.stored;
    // Neither getter converts: the integer 5 under WallpaperSource comes back as an integer from
    // both, and the text "3" under RetryCount stays a text.
    EXPECT_EQ(settings_.getSettingsStringPropertyForKey(c.key), c.want);
    EXPECT_EQ(settings_.getSettingsNumberPropertyForKey(c.key), c.want);
    // Here the found value is converted, so the text "3" and the real 2.9 are true, while a key
    // found in neither layer is false.
    EXPECT_EQ(settings_.getSettingsBoolPropertyForKey(c.key), c.wantBool);
  }
  EXPECT_TRUE(store_.preferenceWrites.empty());
}

TEST(AppSettingsNoDefaultsTest, AnswersAbsentBeforeSetDefaults) {
  FakePlatformServices store;
  store.preferences["WallpaperSource"] = PropertyValue("Reddit");
  AppSettings settings(store);
  // Stored values are served without a table; only keys that need a default come back absent.
  EXPECT_EQ(settings.getSettingsStringPropertyForKey("WallpaperSource"), PropertyValue("Reddit"));
  EXPECT_EQ(settings.getSettingsStringPropertyForKey("DownloadsDirectory"), std::nullopt);
  EXPECT_EQ(settings.getSettingsNumberPropertyForKey("RetryCount"), std::nullopt);
  EXPECT_FALSE(settings.getSettingsBoolPropertyForKey("RetryWhenNetworkDown"));
}

TEST_F(AppSettingsTest, SharesTheDefaultsTableAndReplacesIt) {
  auto table = testDefaults();
  settings_.setDefaults(table);
  (*table)["RetryCount"] = PropertyValue(4);
  // The 4 was put into the table after setDefaults, so seeing it proves that the table is not
  // copied.
  EXPECT_EQ(settings_.getSettingsNumberPropertyForKey("RetryCount"), PropertyValue(4));
  // The new table takes the place of the old one as a whole. Nothing is merged, so RetryCount goes
  // from 4 to absent.
  settings_.setDefaults(std::make_shared<PropertyValue::Dictionary>());
  EXPECT_EQ(settings_.getSettingsNumberPropertyForKey("RetryCount"), std::nullopt);
}

TEST_F(AppSettingsTest, AsksTheStoreAfreshOnEveryCall) {
  EXPECT_EQ(settings_.getSettingsStringPropertyForKey("WallpaperSource"),
            PropertyValue("Bing Daily Image"));
  store_.preferences["WallpaperSource"] = PropertyValue("Reddit");
  EXPECT_EQ(settings_.getSettingsStringPropertyForKey("WallpaperSource"), PropertyValue("Reddit"));
  // One read per call, and the first one counts although the default answered it: a value is not
  // remembered between calls.
  EXPECT_EQ(store_.preferenceReads,
            (std::vector<std::string>{"WallpaperSource", "WallpaperSource"}));
}

TEST_F(AppSettingsTest, BoolSetterStoresABoolean) {
  settings_.setSettingsBoolProperty(true, "DeleteOldWallpapers");
  EXPECT_TRUE(settings_.getSettingsBoolPropertyForKey("DeleteOldWallpapers"));
  // The value keeps its boolean kind even through the text getter; it does not become the text
  // "true".
  EXPECT_EQ(settings_.getSettingsStringPropertyForKey("DeleteOldWallpapers"), PropertyValue(true));
  // The default of this key is true, so false must really be stored to win over it.
  settings_.setSettingsBoolProperty(false, "RetryWhenNetworkDown");
  EXPECT_EQ(store_.preferences.at("RetryWhenNetworkDown"), PropertyValue(false));
  EXPECT_FALSE(settings_.getSettingsBoolPropertyForKey("RetryWhenNetworkDown"));
}

// Setters go to the store only: the defaults table stays as it was, so
// removing a stored value brings the default back.
TEST_F(AppSettingsTest, SettersLeaveTheDefaultsAlone) {
  auto table = testDefaults();
  settings_.setDefaults(table);
  settings_.setSettingsStringProperty(PropertyValue("/tmp/w"), "DownloadsDirectory");
  settings_.setSettingsNumericProperty(PropertyValue(3), "RetryCount");
  EXPECT_EQ(settings_.getSettingsStringPropertyForKey("DownloadsDirectory"),
            PropertyValue("/tmp/w"));
  EXPECT_EQ(settings_.getSettingsNumberPropertyForKey("RetryCount"), PropertyValue(3));
  // Compared with a newly built table, because settings_ shares this one and a setter writing to
  // it would show here.
  EXPECT_EQ(*table, *testDefaults());

  // Setting std::nullopt removes the key from the store, so the getters below fall through to the
  // defaults again.
  settings_.setSettingsStringProperty(std::nullopt, "DownloadsDirectory");
  settings_.setSettingsNumericProperty(std::nullopt, "RetryCount");
  EXPECT_FALSE(store_.preferences.count("DownloadsDirectory"));
  EXPECT_FALSE(store_.preferences.count("RetryCount"));
  EXPECT_EQ(settings_.getSettingsStringPropertyForKey("DownloadsDirectory"),
            PropertyValue("/home/ann/Pictures/Mureval"));
  EXPECT_EQ(settings_.getSettingsNumberPropertyForKey("RetryCount"), PropertyValue(10));
}

}  // namespace

}  // namespace mureval
