/*
 * Checks the layer that turns a text from the command line into the typed value to be stored. The
 * setting table is compared with the shared key list first, because the parser looks its kinds up
 * by key. The other tests pass texts through parseSettingValue and look at one of its outcomes: a
 * value of the right kind, a refusal with a helpful message, or a value that is stored along with
 * a warning. Nothing here touches a preferences file.
 */
#include "tools/settings/setting_values.h"

#include <gtest/gtest.h>

#include "shared/setting_keys.h"

namespace mureval {

namespace {

// The home folder and the working folder are fixed, so the path results do not depend on the
// machine or on where the tests run.
const PathContext kPaths{"/home/ann", "/work/here"};

}  // namespace

// Comparing addresses shows that findSetting returns the table's own entry and not a copy. The
// last check shows that keys are matched with their case.
TEST(SettingValuesTest, CoversTheElevenKeysInTheirOrder) {
  const auto infos = settingInfos();
  ASSERT_EQ(infos.size(), kAllSettingKeys.size());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].key, kAllSettingKeys[i]);
    EXPECT_EQ(findSetting(kAllSettingKeys[i]), &infos[i]);
  }
  EXPECT_EQ(findSetting("retrycount"), nullptr);
}

TEST(SettingValuesTest, StoresEachKindAsItsPropertyListKind) {
  const struct {
    // A reference is enough here because all the keys are shared constants; the refusal table
    // below holds its keys by value since it also uses literals.
    const std::string& key;
    const char* text;
    PropertyValue want;
  } kCases[] = {
      {kRetryWhenNetworkDown, "true", true},
      {kRetryWhenNetworkDown, "YES", true},
      {kEnabled, "1", true},
      {kDeleteOldWallpapers, "False", false},
      {kDeleteOldWallpapers, "no", false},
      {kSaveLogs, "0", false},
      {kRetryCount, "10", std::int64_t{10}},
      {kRetryCount, "0", std::int64_t{0}},
      {kRetryInterval, "007", std::int64_t{7}},
      {kRetryInterval, "2147483647", std::int64_t{2147483647}},
      {kWallpaperSource, "Reddit", "Reddit"},
      {kWallpaperSourceCustomURL, "", ""},
      {kWallpaperSourceCustomURL, " http://127.0.0.1/a b.jpg ", " http://127.0.0.1/a b.jpg "},
      {kWallpaperSourceCustomSubreddit, "/r/EarthPorn", "/r/EarthPorn"},
      {kDownloadInterval, "every 2 hours", "every 2 hours"},
      // Numbers and words stay texts under text keys.
      {kWallpaperSourceCustomSubreddit, "42", "42"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key + " " + c.text);
    const auto parsed = parseSettingValue(c.key, c.text, kPaths);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed->value, c.want);
    // The kind is checked apart from the value because the same text can mean different things:
    // "1" is a boolean under Enabled, while "10" under RetryCount is an integer. The check after
    // it ties the result to the kind the setting table declares.
    EXPECT_EQ(parsed->value.kind(), c.want.kind());
    EXPECT_EQ(parsed->value.kind(), storedKind(findSetting(c.key)->kind));
  }
}

// Numbers must be bare digits within 0 to 2147483647, so 2147483648 is the first one too large,
// and a sign or a leading blank is refused and not trimmed. The message fragments make sure the
// user learns what would be accepted.
TEST(SettingValuesTest, RefusesValuesOfTheWrongKind) {
  const struct {
    std::string key;
    const char* text;
    const char* wantInRefusal;
  } kCases[] = {
      {kEnabled, "maybe", "true, false, yes, no, 1 or 0"},
      {kEnabled, "", "true, false"},
      {kRetryWhenNetworkDown, "2", "true, false"},
      {kRetryWhenNetworkDown, "t", "true, false"},
      {kRetryCount, "-1", "whole number from 0 to 2147483647"},
      {kRetryCount, "+3", "whole number"},
      {kRetryCount, "3.5", "whole number"},
      {kRetryCount, " 3", "whole number"},
      {kRetryCount, "", "whole number"},
      {kRetryInterval, "2147483648", "whole number"},
      {kRetryInterval, "thirty", "\"thirty\""},
      {kDownloadInterval, "weekly", "\"every N minutes\""},
      {kDownloadsDirectory, "", "use unset"},
      {kDownloadsDirectory, "~bob/pics", "only \"~\" and \"~/\""},
      {"retrycount", "3", "unknown key \"retrycount\""},
      {"Nope", "x", "the keys are WallpaperSource, DownloadInterval,"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key + " \"" + c.text + "\"");
    const auto parsed = parseSettingValue(c.key, c.text, kPaths);
    EXPECT_FALSE(parsed.ok());
    EXPECT_NE(parsed.message().find(c.wantInRefusal), std::string::npos) << parsed.message();
  }
  // The list of keys in a refusal names all eleven.
  const auto unknown = parseSettingValue("Nope", "x", kPaths);
  for (const auto& key : kAllSettingKeys) {
    EXPECT_NE(unknown.message().find(key), std::string::npos) << key;
  }
}

// A tilde is expanded only at the start and only alone or before a slash, so "/a/~/b" stays as it
// is. Relative texts are joined to the working folder and then tidied: "../walls" becomes
// /work/here/../walls and ends as /work/walls.
TEST(SettingValuesTest, StoresTheDownloadsFolderAsAnAbsolutePath) {
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"~", "/home/ann"},
      {"~/", "/home/ann"},
      {"~/Pictures/Walls/", "/home/ann/Pictures/Walls"},
      {"/srv//walls/./new/", "/srv/walls/new"},
      {"walls", "/work/here/walls"},
      {"../walls", "/work/walls"},
      {"/a/~/b", "/a/~/b"},
      {"/", "/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseSettingValue(kDownloadsDirectory, c.text, kPaths);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed->value, PropertyValue(c.want));
  }
  // With an empty working folder a relative path has nothing to be resolved against and is
  // refused, while an absolute one does not need it and still passes.
  EXPECT_FALSE(parseSettingValue(kDownloadsDirectory, "walls", {"/home/ann", ""}).ok());
  const auto absolute = parseSettingValue(kDownloadsDirectory, "/walls", {"/home/ann", ""});
  ASSERT_TRUE(absolute.ok()) << absolute.message();
  EXPECT_EQ(absolute->value, PropertyValue("/walls"));
}

// Any text is accepted as a source, but one that is not exactly a known name brings a warning. A
// different case, a trailing blank or a missing blank before the dots is enough.
TEST(SettingValuesTest, WarnsWhenASourceTextFallsBackToBing) {
  const struct {
    const char* text;
    bool warns;
  } kCases[] = {
      {"Bing Daily Image", false}, {"National Geographic", false}, {"Reddit", false},
      {"Other ...", false},        {"reddit", true},               {"Other...", true},
      {"Reddit ", true},           {"", true},                     {"Bing", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseSettingValue(kWallpaperSource, c.text, kPaths);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed->value, PropertyValue(c.text));
    EXPECT_EQ(!parsed->warning.empty(), c.warns) << parsed->warning;
    if (c.warns) {
      // The warning must list all four valid names, so that the user can correct the spelling from
      // it.
      for (const char* name : {"\"Bing Daily Image\"", "\"National Geographic\"", "\"Reddit\"",
                               "\"Other ...\""}) {
        EXPECT_NE(parsed->warning.find(name), std::string::npos) << name;
      }
    }
  }
}

}  // namespace mureval
