/*
 * Checks how texts typed by a user become stored settings. parseSettingValue() takes a key, a text
 * and a PathContext, and gives either a typed PropertyValue, perhaps with a warning, or a refusal
 * whose message is matched in part. The setting table stands behind these checks, since it fixes
 * the order of the keys and the kind of each. The last test reads the man page from the source
 * tree and holds its KEYS section to that table, so a change to the table needs the page changed
 * with it.
 */
#include "tools/settings/setting_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shared/setting_keys.h"

namespace mureval {

namespace {

// The home folder comes first and the working folder second: a leading "~" expands to the one, and
// a relative path is joined to the other.
const PathContext kPaths{"/home/ann", "/work/here"};

}  // namespace

TEST(SettingValuesTest, CoversTheElevenKeysInTheirOrder) {
  const std::string kKeys[] = {kWallpaperSource,     kDownloadInterval,
                               kWallpaperSourceCustomURL, kWallpaperSourceCustomSubreddit,
                               kDownloadsDirectory,  kRetryWhenNetworkDown,
                               kRetryInterval,       kRetryCount,
                               kEnabled,             kSaveLogs,
                               kDeleteOldWallpapers};
  const auto infos = settingInfos();
  ASSERT_EQ(infos.size(), std::size(kKeys));
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].key, kKeys[i]);
    // Comparing addresses works only because settingInfos() gives a view of the very rows that
    // findSetting() searches; a copied list would fail here.
    EXPECT_EQ(findSetting(kKeys[i]), &infos[i]);
  }
  // Keys are matched with their case, so "retrycount" does not find RetryCount.
  EXPECT_EQ(findSetting("retrycount"), nullptr);
}

TEST(SettingValuesTest, StoresEachKindAsItsPropertyListKind) {
  const struct {
    const std::string& key;
    const char* text;
    // The expected value carries its kind as well: "1" under kEnabled must become a boolean, while
    // "42" under a text key must stay a text.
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
    // The kind is compared twice, with the expected value and with what storedKind() derives from
    // the table row, so the parser and the table cannot drift apart unnoticed.
    EXPECT_EQ(parsed->value.kind(), c.want.kind());
    EXPECT_EQ(parsed->value.kind(), storedKind(findSetting(c.key)->kind));
  }
}

TEST(SettingValuesTest, RefusesValuesOfTheWrongKind) {
  // 2147483648 is one more than the largest number accepted, 2^31 - 1. Signs and blanks are
  // refused outright, so "+3" and " 3" fail although the number in them is within the range.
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
  for (const SettingInfo& info : settingInfos()) {
    EXPECT_NE(unknown.message().find(info.key), std::string::npos) << info.key;
  }
}

TEST(SettingValuesTest, StoresTheDownloadsFolderAsAnAbsolutePath) {
  // For example, "../walls" joined to /work/here is /work/here/../walls, which is stored as
  // /work/walls. A tilde counts only at the start, so /a/~/b stays as it is, and a trailing slash
  // is dropped except from the root itself.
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
  // Without a working folder a relative path cannot be made absolute and is refused, while an
  // absolute path does not need one.
  EXPECT_FALSE(parseSettingValue(kDownloadsDirectory, "walls", {"/home/ann", ""}).ok());
  const auto absolute = parseSettingValue(kDownloadsDirectory, "/walls", {"/home/ann", ""});
  ASSERT_TRUE(absolute.ok()) << absolute.message();
  EXPECT_EQ(absolute->value, PropertyValue("/walls"));
}

TEST(SettingValuesTest, WarnsWhenASourceTextFallsBackToBing) {
  // Source names must match exactly: another case, a trailing blank or a missing blank before the
  // dots is enough for a warning.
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
    // A warning does not alter the value; the text is kept as it was typed.
    EXPECT_EQ(parsed->value, PropertyValue(c.text));
    EXPECT_EQ(!parsed->warning.empty(), c.warns) << parsed->warning;
    if (c.warns) {
      for (const char* name : {"\"Bing Daily Image\"", "\"National Geographic\"", "\"Reddit\"",
                               "\"Other ...\""}) {
        EXPECT_NE(parsed->warning.find(name), std::string::npos) << name;
      }
    }
  }
}

// The man page's KEYS section says of each key what the setting table holds:
// the same keys in the same order, each with its kind and default.
TEST(SettingValuesTest, ManPageKeysFollowTheSettingTable) {
  // MUREVAL_SOURCE_DIR must name the root of the source tree when the test runs.
  std::ifstream page(std::string(std::getenv("MUREVAL_SOURCE_DIR")) +
                     "/data/man/mureval-settings.1");
  std::stringstream text;
  text << page.rdbuf();
  const std::string man = text.str();
  const std::size_t keys = man.find(".SH KEYS\n");
  ASSERT_NE(keys, std::string::npos);
  // Cuts from the KEYS heading to the next section heading. If no heading follows, find() gives
  // npos, and the oversized count makes substr() run to the end of the page.
  const std::string section = man.substr(keys, man.find("\n.SH ", keys + 1) - keys);
  EXPECT_NE(section.find("Whole numbers run from 0 to " +
                         std::to_string(findSetting(kRetryCount)->maximum)),
            std::string::npos);

  const auto kindWord = [](SettingKind kind) -> std::string {
    if (kind == SettingKind::kBoolean) return "boolean";
    if (kind == SettingKind::kWholeNumber) return "whole number";
    return "text";
  };
  const auto defaultWords = [](const SettingDescription& row) -> std::string {
    if (row.defaultFrom == SettingDefault::kNone) return "no default";
    // The folder's line goes on with its name on the next line.
    if (row.defaultFrom == SettingDefault::kDownloadsFolder) return "default the folder";
    // text() gives null for a value that is not a text, so booleans and numbers go on to
    // description() below.
    if (const std::string* text = row.fixedDefault.text()) {
      return text->empty() ? "default empty" : "default \\(lq" + *text + "\\(rq";
    }
    return "default " + row.fixedDefault.description();
  };
  std::size_t at = 0;
  for (const SettingDescription& row : settingTable()) {
    SCOPED_TRACE(row.key);
    const std::string entry = ".TP\n.B " + row.key + "\n";
    const std::size_t found = section.find(entry, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order";
    // The next search starts behind this entry, so a key that stands too early on the page is not
    // found. That is how the order is checked.
    at = found + entry.size();
    const std::string line = section.substr(at, section.find('\n', at) - at);
    // Only the folder's line lacks the closing full stop, because its sentence continues. The line
    // for RetryCount, by contrast, must read "whole number, default 10."
    const bool ends = row.defaultFrom != SettingDefault::kDownloadsFolder;
    EXPECT_EQ(line, kindWord(row.kind) + ", " + defaultWords(row) + (ends ? "." : ""));
  }
}

}  // namespace mureval
