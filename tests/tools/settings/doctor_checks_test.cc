// The doctor's checks fed directly: preferences snapshots, run settings,
// the fake platform's folders, systemctl output and log files.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/setting_keys.h"
#include "shared/setting_table.h"
#include "platform/fake/fake_platform_services.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/tools/settings/doctor_test_support.h"

namespace mureval {

using testing::HasSubstr;
using testing::Not;

namespace {

using FileState = PlistPreferencesStore::FileState;

// Shared by the preferences rows as the fallback for keys that a snapshot lacks. The folder given
// here is the one their expected DownloadsDirectory line shows.
const auto kDefaults = makeDefaultsTable("/home/ann/Pictures/Mureval");

TEST(DoctorPreferencesTest, NamesTheFileStateAndWhatARunMakesOfEachStoredKind) {
  const struct {
    const char* name;
    FileState state;
    // Plain literals convert to PropertyValue here, and the literal's type decides the stored
    // kind: 7 is an integer, 2.9 a real and "5 s" a text.
    PropertyValue::Dictionary values;
    Verdict want;
    std::vector<std::string> wantLines;  // each a whole printed line
  } kCases[] = {
      {"no file", FileState::kMissing, {}, Verdict::kOk,
       {"ok      Preferences: /p.plist does not exist; every setting has its default",
        "          WallpaperSource                 \"Bing Daily Image\"  (default)",
        "          DownloadsDirectory              \"/home/ann/Pictures/Mureval\"  (default)",
        "          RetryCount                      10  (default)"}},
      {"number under WallpaperSource", FileState::kXml, {{kWallpaperSource, 7}}, Verdict::kWarning,
       {"ok      Preferences: /p.plist is an XML property list with 1 key",
        "warning Preferences: WallpaperSource holds the integer 7, not a text; the agent ignores "
        "it and runs with the default \"Bing Daily Image\"",
        "          fix: Store a text with mureval-settings set WallpaperSource VALUE, or go back "
        "to the default with mureval-settings unset WallpaperSource.",
        "          WallpaperSource                 \"Bing Daily Image\"  (default; the stored "
        "integer is ignored)"}},
      {"real and text numbers, text flag", FileState::kBinary,
       {{kRetryCount, 2.9}, {kRetryInterval, "5 s"}, {kRetryWhenNetworkDown, "no"}},
       Verdict::kWarning,
       {"ok      Preferences: /p.plist is a binary property list with 3 keys",
        "warning Preferences: RetryCount holds the real number 2.9, not a whole number; the "
        "agent takes it as 2",
        "warning Preferences: RetryInterval holds the text \"5 s\", not a whole number; the "
        "agent takes it as 5",
        "warning Preferences: RetryWhenNetworkDown holds the text \"no\", not a boolean; the "
        "agent takes it as false",
        "          RetryCount                      2  (stored real 2.9, converted)",
        "          RetryWhenNetworkDown            false  (stored text no, converted)"}},
      {"well-formed values", FileState::kXml,
       {{kWallpaperSource, "Reddit"}, {kDeleteOldWallpapers, true}, {kSaveLogs, "anything"}},
       Verdict::kOk,
       {"          WallpaperSource                 \"Reddit\"  (stored)",
        "          DeleteOldWallpapers             true  (stored)"}},
      {"misspelt key", FileState::kXml, {{"WallpaperSorce", "Reddit"}}, Verdict::kWarning,
       {"warning Preferences: the key \"WallpaperSorce\" is not one mureval reads",
        "          WallpaperSource                 \"Bing Daily Image\"  (default)"}},
      {"timer keys", FileState::kXml, {{kEnabled, 1}, {kDownloadInterval, 6}}, Verdict::kWarning,
       {"warning Preferences: DownloadInterval holds the integer 6, not a text; mureval-settings "
        "enable refuses it",
        "warning Preferences: Enabled holds the integer 1, not a boolean; mureval-settings takes "
        "it as true"}},
      {"corrupt file", FileState::kCorrupt, {}, Verdict::kProblem,
       {"problem Preferences: /p.plist is not a property list, so the agent runs with the "
        "defaults",
        "          fix: Store your settings again with mureval-settings set; it writes a new "
        "file and keeps the damaged one as /p.plist.corrupt."}},
      {"unreadable file", FileState::kUnreadable, {}, Verdict::kProblem,
       {"problem Preferences: /p.plist cannot be read, so the agent runs with the defaults"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // State and values are passed in as a ready snapshot, so rows such as the unreadable file need
    // no real file in that condition.
    const Checklist checks = checkPreferences("/p.plist", {c.state, c.values}, *kDefaults);
    // One bad line outweighs the good ones: the row with a number under WallpaperSource starts
    // with an ok line and still has to come out as a warning.
    EXPECT_EQ(worst(checks), c.want);
    const std::string text = printed(checks);
    // The added newline pins where a line ends, so trailing words would fail the match. Lines that
    // a row does not list may be printed as well.
    for (const std::string& line : c.wantLines) EXPECT_THAT(text, HasSubstr(line + "\n"));
  }
}

// Each source is judged by its own setting alone: the Bing rows pass with an empty custom URL, and
// the custom URL rows pass with an empty subreddit. An unknown name is a mere warning because the
// agent still has Bing to fall back on, whereas a bad subreddit or URL leaves the run without a
// picture and is a problem.
TEST(DoctorSourceTest, JudgesTheSelectedSourceAndItsOwnSetting) {
  const struct {
    const char* source;
    const char* customUrl;
    const char* subreddit;
    Verdict want;
    const char* wantLine;
    const char* wantFix;
  } kCases[] = {
      {"Bing Daily Image", "", "/r/wallpapers", Verdict::kOk, "Source: the Bing daily image", ""},
      {"bing", "", "/r/wallpapers", Verdict::kWarning,
       "Source: \"bing\" names no source, so the agent uses the Bing daily image",
       "mureval-settings set WallpaperSource \"Bing Daily Image\""},
      {"National Geographic", "", "", Verdict::kOk,
       "Source: the National Geographic photo of the day", ""},
      {"Reddit", "", "/r/pics", Verdict::kOk, "Source: the top image post of Reddit's /r/pics", ""},
      {"Reddit", "", "r/pics", Verdict::kProblem,
       "Source: the top image post of Reddit's \"r/pics\", which does not start with \"/\"",
       "mureval-settings set WallpaperSourceCustomSubreddit /r/pics."},
      {"Other ...", "", "", Verdict::kProblem,
       "Source: your own image URL \"\", which is not an http or https URL, so runs end without "
       "a change and without a log entry",
       "mureval-settings set WallpaperSourceCustomURL https://"},
      {"Other ...", "file:///tmp/a.jpg", "", Verdict::kProblem,
       "Source: your own image URL \"file:///tmp/a.jpg\", which is not an http or https URL", ""},
      {"Other ...", "https://127.0.0.1/a.jpg", "", Verdict::kOk,
       "Source: your own image URL https://127.0.0.1/a.jpg", ""},
  };
  for (const auto& c : kCases) {
    // The source name repeats between rows, so the two custom texts are added to tell them apart.
    SCOPED_TRACE(std::string(c.source) + " " + c.customUrl + c.subreddit);
    RunSettings run;
    run.sourceName = c.source;
    run.customUrl = c.customUrl;
    run.subreddit = c.subreddit;
    const Checklist checks = checkSource(run);
    // Indexing below needs the one check to exist, so a wrong count ends the test here.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, c.want);
    EXPECT_THAT(checks[0].line, HasSubstr(c.wantLine));
    EXPECT_THAT(checks[0].fix, HasSubstr(c.wantFix));
    EXPECT_EQ(checks[0].fix.empty(), c.want == Verdict::kOk);
  }
}

// The text has a host and a path but no scheme, so there is nothing to fetch. The network check
// stays silent and the source check reports the problem, which keeps one mistake from appearing
// twice.
TEST(DoctorNetworkCheckTest, LeavesACustomTextThatIsNoURLToTheSourceCheck) {
  FakePlatformServices platform;
  RunSettings run;
  run.sourceName = "Other ...";
  run.customUrl = "127.0.0.1/a.jpg";
  EXPECT_TRUE(checkNetwork(platform, run).empty());
  // An empty result alone would not show that no request was tried; the fake's record of fetched
  // URLs does.
  EXPECT_TRUE(platform.fetchedUrls.empty());
  EXPECT_EQ(checkSource(run)[0].verdict, Verdict::kProblem);
}

// Runs the downloads check against a fake file system and a scripted amount of free space, and
// records where that space was asked for. The platform and the record last for a whole test, so
// they add up over repeated calls of check().
class DoctorDownloadsTest : public testing::Test {
 protected:
  // Creates the parent alone. The downloads folder itself is missing until a test puts something
  // there.
  DoctorDownloadsTest() {
    platform_.addFolder("/home/ann/Pictures");
    run_.downloadsFolder = "/home/ann/Pictures/Mureval";
  }

  // The default of 5 GB is enough to raise no low-space warning, so tests that don't care about
  // space get a single check from a good folder. An empty optional stands for an amount that could
  // not be found out.
  Checklist check(std::optional<std::uint64_t> freeBytes = std::uint64_t{5'000'000'000}) {
    return checkDownloadsFolder(platform_, run_, [this, freeBytes](const std::string& path) {
      spaceAskedAt_.push_back(path);
      return freeBytes;
    });
  }

  FakePlatformServices platform_;
  RunSettings run_;
  std::vector<std::string> spaceAskedAt_;
};

// Of the six files a.jpg, b.png and c.gif count, which makes 3. The suffix comparison is
// case-sensitive, so e.JPG is left out, and so are d.tiff and g.txt.
TEST_F(DoctorDownloadsTest, CountsWhatACleanUpRemovesAndLeavesNoProbeBehind) {
  for (const char* name : {"a.jpg", "b.png", "c.gif", "d.tiff", "e.JPG", "g.txt"}) {
    platform_.addFile("/home/ann/Pictures/Mureval/" + std::string(name), Bytes{1});
  }
  // A folder whose name ends like a picture must not raise the count to 4.
  platform_.addFolder("/home/ann/Pictures/Mureval/h.jpg");
  const auto before = platform_.filePaths();
  // Both passes must count 3. The second would find fewer if the doctor had carried out the
  // clean-up it describes in the first.
  for (const bool deleting : {true, false}) {
    SCOPED_TRACE(deleting);
    run_.deleteOldWallpapers = deleting;
    const Checklist checks = check();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, Verdict::kOk);
    EXPECT_EQ(checks[0].line, "Downloads: /home/ann/Pictures/Mureval exists and takes new files");
    EXPECT_THAT(checks[0].facts,
                testing::ElementsAre(
                    "5.0 GB free on its disk",
                    deleting ? "DeleteOldWallpapers is true: the next run removes 3 old "
                               "wallpapers (.jpg, .png, .gif) before it stores its picture"
                             : "DeleteOldWallpapers is false: a clean-up would remove 3 old "
                               "wallpapers, but none runs"));
  }
  // Writability is tried by really writing a probe file, so the listing has to match the one taken
  // before the checks.
  EXPECT_EQ(platform_.filePaths(), before);
  // Two passes, each with one write and one removal. A larger number would mean that the doctor
  // touched something besides its probe.
  EXPECT_TRUE(platform_.removedPaths.size() == 2 && platform_.writtenPaths.size() == 2);
  EXPECT_EQ(platform_.writtenPaths[0], "/home/ann/Pictures/Mureval/.mureval-doctor-probe");
  // Free space is asked for once per pass, at the folder itself because it exists.
  EXPECT_EQ(spaceAskedAt_, std::vector<std::string>(2, "/home/ann/Pictures/Mureval"));
}

// When the folder is missing, the check climbs to the nearest path that exists and judges that
// one. For /home/ann/Pictures/Mureval/daily neither of the last two parts exists, so it reaches
// /home/ann/Pictures. For ~/Walls it passes "~", an ordinary name here, and ends at the current
// folder ".".
TEST_F(DoctorDownloadsTest, SaysWhetherTheFolderCanBeMadeOrWritten) {
  const struct {
    const char* name;
    const char* folder;
    // A plain function pointer is enough because the rows' lambdas capture nothing; each changes
    // the platform it is handed.
    void (*setUp)(FakePlatformServices&);
    Verdict want;
    const char* wantLine;  // of the last check
    // The path at which free space must be asked for, or null when no query may happen, as with an
    // empty folder text.
    const char* spaceAt;
  } kCases[] = {
      {"missing, made in its parent", "/home/ann/Pictures/Mureval/daily",
       [](FakePlatformServices&) {}, Verdict::kOk,
       "Downloads: /home/ann/Pictures/Mureval/daily does not exist yet; the next run creates it "
       "in /home/ann/Pictures",
       "/home/ann/Pictures"},
      {"missing under an unwritable folder", "/home/ann/Pictures/Mureval",
       [](FakePlatformServices& p) { p.unwritableFolders.insert("/home/ann/Pictures"); },
       Verdict::kProblem,
       "Downloads: /home/ann/Pictures/Mureval does not exist and cannot be created in "
       "/home/ann/Pictures, so runs end with \"Error when attempting to create (non-existant) "
       "downloads directory\"",
       "/home/ann/Pictures"},
      {"missing under a file", "/home/ann/Pictures/x/Mureval",
       [](FakePlatformServices& p) { p.addFile("/home/ann/Pictures/x", Bytes{}); },
       Verdict::kProblem,
       "Downloads: /home/ann/Pictures/x/Mureval does not exist and cannot be created in "
       "/home/ann/Pictures/x, so runs end with \"Error when attempting to create "
       "(non-existant) downloads directory\"",
       "/home/ann/Pictures/x"},
      {"a file at the path", "/home/ann/Pictures/Mureval",
       [](FakePlatformServices& p) { p.addFile("/home/ann/Pictures/Mureval", Bytes{}); },
       Verdict::kProblem,
       "Downloads: /home/ann/Pictures/Mureval is a file, not a folder, so runs end with an "
       "error entry when they write the picture",
       "/home/ann/Pictures/Mureval"},
      {"disk full", "/home/ann/Pictures",
       [](FakePlatformServices& p) { p.diskFull = true; }, Verdict::kProblem,
       "Downloads: /home/ann/Pictures exists, but no file can be written in it, so runs end "
       "with an error entry",
       "/home/ann/Pictures"},
      {"relative text", "~/Walls", [](FakePlatformServices& p) { p.addFolder("."); },
       Verdict::kWarning, "Downloads: ~/Walls does not exist yet; the next run creates it in .",
       "."},
      {"empty text", "", [](FakePlatformServices&) {}, Verdict::kProblem,
       "Downloads: DownloadsDirectory is empty, so no folder can be made and runs end with an "
       "error entry",
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new platform for each row, since a full disk or an unwritable folder set by one row would
    // spoil the next.
    FakePlatformServices platform;
    platform.addFolder("/home/ann/Pictures");
    c.setUp(platform);
    RunSettings run;
    run.downloadsFolder = c.folder;
    std::vector<std::string> askedAt;
    const Checklist checks =
        checkDownloadsFolder(platform, run, [&askedAt](const std::string& path) {
          askedAt.push_back(path);
          // 2^40 bytes is about 1.1 TB, so no low-space warning can follow the line that the row
          // looks for.
          return std::optional<std::uint64_t>(std::uint64_t{1} << 40);
        });
    // Calling back() on an empty list is undefined, so the test must stop first.
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(worst(checks), c.want);
    // The ~/Walls row yields more than one check: a warning that the path is relative comes first,
    // and the line about creating the folder is last. Its verdict is therefore a warning although
    // creation would work.
    EXPECT_EQ(checks.back().line, c.wantLine);
    // Comparing whole lists also rejects a second query or one at another path.
    EXPECT_EQ(askedAt,
              c.spaceAt ? std::vector<std::string>{c.spaceAt} : std::vector<std::string>{});
    // The doctor predicts what the next run will do; creating the folder itself would make its own
    // report untrue.
    EXPECT_TRUE(platform.createdFolders.empty());
  }
}

// The amounts use decimal units: 1,000,000 bytes print as 1.0 MB. Low space comes as a check of
// its own after the folder's, hence index 1, while the warning about a relative path comes before
// it, at index 0.
TEST_F(DoctorDownloadsTest, WarnsAboutARelativeFolderAndLowSpace) {
  platform_.addFolder("/home/ann/Pictures/Mureval");
  const Checklist low = check(1'000'000);
  ASSERT_EQ(low.size(), 2u);
  EXPECT_EQ(low[1].verdict, Verdict::kWarning);
  EXPECT_EQ(low[1].line, "Downloads: only 1.0 MB free on the disk of /home/ann/Pictures/Mureval, "
                         "too little for a large picture");

  run_.downloadsFolder = "~/Pictures/Mureval";
  const Checklist relative = check();
  // Only the first check matters here. What follows depends on whether the fake has a folder under
  // that literal path.
  ASSERT_GE(relative.size(), 1u);
  EXPECT_EQ(relative[0].verdict, Verdict::kWarning);
  EXPECT_EQ(relative[0].line, "Downloads: \"~/Pictures/Mureval\" is not an absolute path; the "
                              "agent takes it as written, from the folder it starts in (\"~\" "
                              "is not expanded)");
}

// A line splits at its first equals sign, so "A=b=c" gives the key A and the value "b=c", and
// spaces in a value survive. Lines without an equals sign or with nothing before it are dropped,
// and the last line needs no newline.
TEST(DoctorScheduleTest, ParsesSystemctlAssignments) {
  EXPECT_EQ(parseAssignments("UnitFileState=enabled\nActiveState=active\n"
                             "NextElapseUSecRealtime=Fri 2026-12-18 18:00:00 UTC\nno equals\n=x\n"
                             "A=b=c"),
            (std::map<std::string, std::string>{{"UnitFileState", "enabled"},
                                                 {"ActiveState", "active"},
                                                 {"NextElapseUSecRealtime",
                                                  "Fri 2026-12-18 18:00:00 UTC"},
                                                 {"A", "b=c"}}));
}

// The verdict comes from comparing the stored Enabled flag with the timer's real state. A stopped
// timer is a problem if the user wanted it on, and a warning if it is off on purpose. A running
// timer that should be off is a warning too, as mureval still runs.
TEST(DoctorScheduleTest, JudgesTheTimerAgainstEnabled) {
  using Map = std::map<std::string, std::string>;
  const Map on{{"UnitFileState", "enabled"}, {"ActiveState", "active"},
               {"NextElapseUSecRealtime", "Fri 2026-12-18 18:00:00 UTC"}};
  const Map off{{"UnitFileState", "disabled"}, {"ActiveState", "inactive"},
                {"NextElapseUSecRealtime", ""}};
  // An empty UnitFileState is what separates a timer that is not installed from one that is merely
  // disabled; both are inactive.
  const Map missing{{"UnitFileState", ""}, {"ActiveState", "inactive"}};
  // 42 minutes before the next run of `on`.
  const auto now = std::chrono::system_clock::from_time_t(1797614280);
  const struct {
    const char* name;
    bool enabled;
    // Empty when no user manager answered, which differs from a map with empty values: then
    // nothing is known about the timer and the verdict cannot go beyond a warning.
    std::optional<Map> timer;
    Verdict want;
    const char* wantLine;
    const char* wantFix;
  } kCases[] = {
      {"no user manager", true, std::nullopt, Verdict::kWarning,
       "Schedule: Enabled is true; no systemd user manager answers here, so the timer cannot be "
       "checked",
       "Run mureval-settings doctor in your desktop session, or run these commands there:"},
      {"running", true, on, Verdict::kOk,
       "Schedule: Enabled is true; mureval.timer is enabled and active, next run Fri 2026-12-18 "
       "18:00:00 UTC (in 42 minutes), no run yet",
       ""},
      {"enabled but stopped", true, off, Verdict::kProblem,
       "Schedule: Enabled is true, but mureval.timer is disabled and inactive, so nothing runs "
       "mureval",
       "Run mureval-settings enable."},
      {"off", false, off, Verdict::kWarning,
       "Schedule: Enabled is false and mureval.timer is disabled and inactive, so nothing runs "
       "mureval",
       "Run mureval-settings enable to have the timer run it."},
      {"running though off", false, on, Verdict::kWarning,
       "Schedule: Enabled is false, but mureval.timer is enabled and active and runs mureval",
       "Run mureval-settings disable to stop it, or mureval-settings enable to keep it."},
      {"not installed", true, missing, Verdict::kProblem,
       "Schedule: Enabled is true, but mureval.timer is not installed for your user manager",
       "Install mureval's package"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The third field, the manager's environment, is left empty. With it the function would add a
    // second check, and the size test below expects one.
    const Checklist checks =
        checkSchedule({c.enabled, c.timer, std::nullopt, now}, environmentOf({}));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, c.want);
    EXPECT_EQ(checks[0].line, c.wantLine);
    EXPECT_THAT(checks[0].fix, HasSubstr(c.wantFix));
  }
  // Without a manager, the facts have to give the user the very commands to run in the session, so
  // they are compared in full and in order.
  const Checklist noManager = checkSchedule({true, std::nullopt, std::nullopt}, environmentOf({}));
  EXPECT_THAT(noManager[0].facts,
              testing::ElementsAre("systemctl --user show mureval.timer -p "
                                   "UnitFileState,ActiveState,NextElapseUSecRealtime,"
                                   "NextElapseUSecMonotonic,LastTriggerUSec",
                                   "systemctl --user show-environment"));
}

// Parts add up in microseconds: 26min is 1,560 s, plus 24.898696 s makes 1,584,898,696. A year
// counts as 365.25 days and a month as a twelfth of that, 2,629,800 s. A bare "0" is a valid span
// of zero, whereas empty text or an unknown unit gives no value. One bad part rejects the whole
// text, so "3min x" does not pass as 3 minutes.
TEST(DoctorScheduleTest, ReadsSystemdTimeSpans) {
  using std::chrono::microseconds;
  const struct {
    const char* text;
    std::optional<microseconds> want;
  } kCases[] = {
      {"26min 24.898696s", microseconds(1'584'898'696)},
      {"1d 2h", microseconds(93'600'000'000)},
      {"1y 1month 1w", microseconds(31'557'600'000'000 + 2'629'800'000'000 + 604'800'000'000)},
      {"1s 500ms 3us", microseconds(1'500'003)},
      {"12\u00b5s", microseconds(12)},
      {"0", microseconds(0)},
      {"", std::nullopt},
      {"n/a", std::nullopt},
      {"5 fortnights", std::nullopt},
      {"3min x", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseTimespan(c.text), c.want);
  }
}

// What systemctl show prints for the monotonic timer mureval.timer is
// (NextElapseUSecRealtime empty; the monotonic value in CLOCK_MONOTONIC time)
// and for a calendar timer (NextElapseUSecMonotonic=0), as systemd 252 does.
TEST(DoctorScheduleTest, ShowsTheNextRunOfAMonotonicOrCalendarTimer) {
  using Map = std::map<std::string, std::string>;
  using namespace std::chrono_literals;
  const auto now = std::chrono::system_clock::from_time_t(1797613200);  // 2026-12-18 17:00 UTC
  // A monotonic time becomes a wall-clock time by adding its distance from this value to `now`.
  // With 2h 5min 30s the distance is 1h 2min 30s, giving 18:02:30, and the remainder is cut to 62
  // whole minutes. With 1h 2min the distance is -1 minute, so the run is due now at 16:59:00.
  const std::chrono::microseconds monotonicNow = 1h + 3min;
  const Map base{{"UnitFileState", "enabled"}, {"ActiveState", "active"}};
  // Fills in the two state fields that all rows share. Inserting never overwrites, so a row could
  // still set its own value for one of them.
  const auto with = [&base](Map more) {
    more.insert(base.begin(), base.end());
    return more;
  };
  const struct {
    const char* name;
    Map timer;
    // The part of the line after the shared opening. The last trigger reads as "no run yet"
    // whether it is empty, "n/a" or absent, and a monotonic value of "0" counts as no schedule.
    const char* wantTail;
  } kCases[] = {
      {"monotonic, run before",
       with({{"NextElapseUSecRealtime", ""}, {"NextElapseUSecMonotonic", "2h 5min 30s"},
             {"LastTriggerUSec", "Fri 2026-12-18 16:02:30 UTC"}}),
       "next run Fri 2026-12-18 18:02:30 UTC (in 62 minutes), last run Fri 2026-12-18 "
       "16:02:30 UTC"},
      {"monotonic, under a minute left, never run",
       with({{"NextElapseUSecRealtime", ""}, {"NextElapseUSecMonotonic", "1h 3min 48.5s"},
             {"LastTriggerUSec", ""}}),
       "next run Fri 2026-12-18 17:00:48 UTC (in less than a minute), no run yet"},
      {"monotonic, elapsing",
       with({{"NextElapseUSecRealtime", ""}, {"NextElapseUSecMonotonic", "1h 2min"},
             {"LastTriggerUSec", "n/a"}}),
       "next run Fri 2026-12-18 16:59:00 UTC (due now), no run yet"},
      {"calendar",
       with({{"NextElapseUSecRealtime", "Fri 2026-12-18 18:00:00 UTC"},
             {"NextElapseUSecMonotonic", "0"},
             {"LastTriggerUSec", "Fri 2026-12-18 12:00:00 UTC"}}),
       "next run Fri 2026-12-18 18:00:00 UTC (in 60 minutes), last run Fri 2026-12-18 "
       "12:00:00 UTC"},
      {"both, the earlier wins",
       with({{"NextElapseUSecRealtime", "Fri 2026-12-18 18:00:00 UTC"},
             {"NextElapseUSecMonotonic", "1h 4min"}}),
       "next run Fri 2026-12-18 17:01:00 UTC (in 1 minute), no run yet"},
      {"nothing scheduled",
       with({{"NextElapseUSecRealtime", ""}, {"NextElapseUSecMonotonic", "0"}}),
       "no next run is scheduled, no run yet"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both clocks have to be given as a pair that belongs to the same instant, or the converted
    // time would be shifted.
    const Checklist checks =
        checkSchedule({true, c.timer, std::nullopt, now, monotonicNow}, environmentOf({}));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, Verdict::kOk);
    EXPECT_EQ(checks[0].line,
              std::string("Schedule: Enabled is true; mureval.timer is enabled and active, ") +
                  c.wantTail);
  }
}

// A timer run inherits the user manager's environment and not the session's, so the check works
// out the desktop backend from both and compares them. The same backend is not enough: with
// DISPLAY ":1" here and ":0" there both choose x11, yet runs would reach the wrong display, so
// this is a problem. A session without a desktop has nothing to compare with, and the manager's
// own choice is reported.
TEST(DoctorScheduleTest, ComparesTheManagersEnvironmentWithTheSessionsDesktop) {
  using Map = std::map<std::string, std::string>;
  // Names a desktop and has both display variables. The session that was not imported keeps just
  // the bus address in the manager, which is not enough to choose a backend.
  const Map wayland{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"},
                    {"DISPLAY", ":0"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus"}};
  const struct {
    const char* name;
    Map session;
    Map manager;
    Verdict want;
    const char* wantLine;
    const char* wantFix;
    // Defaults to empty, so rows that expect no particular fact can leave it out.
    const char* wantFact = "";
  } kCases[] = {
      {"GNOME session imported", wayland, wayland, Verdict::kOk,
       "Schedule: the user manager's environment leads timer runs to this session's gnome "
       "backend",
       ""},
      {"GNOME session not imported", wayland,
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus"}}, Verdict::kProblem,
       "Schedule: timer runs would choose none (neither DISPLAY nor WAYLAND_DISPLAY nor a desktop "
       "name is set) instead of gnome",
       "Run systemctl --user import-environment XDG_CURRENT_DESKTOP WAYLAND_DISPLAY DISPLAY in "
       "the session, or have the session do it at login"},
      {"plain X11 without DISPLAY", {{"DISPLAY", ":1"}, {"XAUTHORITY", "/tmp/xa"}},
       {{"PATH", "/usr/bin"}}, Verdict::kProblem,
       "Schedule: timer runs would choose none (neither DISPLAY nor WAYLAND_DISPLAY nor a desktop "
       "name is set) instead of x11",
       "Run systemctl --user import-environment DISPLAY XAUTHORITY in the session",
       "DISPLAY: \":1\" here, unset in the user manager"},
      {"plain X11 with a stale DISPLAY", {{"DISPLAY", ":1"}}, {{"DISPLAY", ":0"}},
       Verdict::kProblem, "Schedule: timer runs would miss DISPLAY from this session",
       "Run systemctl --user import-environment DISPLAY in the session",
       "DISPLAY: \":1\" here, \":0\" in the user manager"},
      {"a desktop forced for the manager only", {{"DISPLAY", ":1"}},
       {{"DISPLAY", ":1"}, {"MUREVAL_DESKTOP", "kde"}}, Verdict::kProblem,
       "Schedule: timer runs would choose kde (MUREVAL_DESKTOP=kde) instead of x11",
       "Run systemctl --user unset-environment MUREVAL_DESKTOP in the session"},
      {"no desktop here, one there", {}, {{"DISPLAY", ":0"}}, Verdict::kOk,
       "Schedule: timer runs would use the x11 backend (DISPLAY is set, no desktop named)", ""},
      {"no desktop anywhere", {}, {}, Verdict::kWarning,
       "Schedule: the user manager's environment names no desktop either (neither DISPLAY nor "
       "WAYLAND_DISPLAY nor a desktop name is set), so timer runs cannot set a picture",
       "Run mureval-settings doctor in your desktop session"},
  };
  // A healthy timer for every row, so that differences in the result come from the environments.
  const std::map<std::string, std::string> on{{"UnitFileState", "enabled"},
                                              {"ActiveState", "active"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Passing the manager's map, even an empty one, means that the manager answered. That is what
    // brings in the second check.
    const Checklist checks = checkSchedule({true, on, c.manager}, environmentOf(c.session));
    // Index 0 holds the timer's check, and the environment's follows it.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1].verdict, c.want);
    EXPECT_EQ(checks[1].line, c.wantLine);
    EXPECT_THAT(checks[1].fix, HasSubstr(c.wantFix));
    // A search for the empty string would look for an empty fact and fail, so it is skipped for
    // those rows.
    if (*c.wantFact != '\0') {
      EXPECT_THAT(checks[1].facts, testing::Contains(c.wantFact));
    }
  }
}

// An entry starts at a line with a full stamp, down to the milliseconds. A bracket with other text
// or with a shorter stamp doesn't count, so "[not a stamp] two" belongs to the entry above it.
// Only the first line of the entry is returned: the message spanning lines gives "one" without its
// two further lines.
TEST(DoctorLogsTest, FindsTheLastEntryOfALog) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> want;
  } kCases[] = {
      {"one entry", "\n[2026-12-18 10:00:00.250] Downloaded and updated wallpaper (x): /a.jpg",
       "[2026-12-18 10:00:00.250] Downloaded and updated wallpaper (x): /a.jpg"},
      {"two entries", "\n[2026-12-17 10:00:00.000] first\n[2026-12-18 09:30:00.000] second",
       "[2026-12-18 09:30:00.000] second"},
      {"a message spanning lines", "\n[2026-12-18 09:30:00.000] one\n[not a stamp] two\nthree",
       "[2026-12-18 09:30:00.000] one"},
      {"no entry", "hello\n[2026-12-18 09:30] short stamp", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto entry = lastLogEntry(c.text);
    // Once both sides agree on whether an entry exists, checking one of them is enough before
    // reading both.
    ASSERT_EQ(entry.has_value(), c.want.has_value());
    if (entry) {
      EXPECT_EQ(entry->text, *c.want);
    }
  }
}

// Ages are cut down to whole units, never rounded up: 59 minutes 59 seconds stay 59 minutes, and
// 49 hours are 2 days. Less than a minute is "just now", and a negative age gets a text of its own
// instead of a negative number.
TEST(DoctorLogsTest, DescribesAges) {
  using namespace std::chrono;
  EXPECT_EQ(describeAge(seconds(59)), "just now");
  EXPECT_EQ(describeAge(minutes(1)), "1 minute ago");
  EXPECT_EQ(describeAge(minutes(59) + seconds(59)), "59 minutes ago");
  EXPECT_EQ(describeAge(hours(3)), "3 hours ago");
  EXPECT_EQ(describeAge(hours(49)), "2 days ago");
  EXPECT_EQ(describeAge(-seconds(5)), "in the future (the clock was changed?)");
}

// Gives the log check a real folder below a temporary one and a fixed "now" at noon. Log stamps
// carry no time zone, so the zone is set to UTC to make their ages exact.
class DoctorLogsFolderTest : public testing::Test {
 protected:
  // The member initialiser sets TZ before the body runs, so tzset() picks up UTC.
  DoctorLogsFolderTest() : tz_("TZ", "UTC") { tzset(); }
  ~DoctorLogsFolderTest() override { tzset(); }

  // 2026-12-18 12:00:00 UTC.
  static std::chrono::system_clock::time_point noon() {
    return std::chrono::system_clock::from_time_t(1797595200);
  }
  // Creates the folder on first use, so a test that never calls this sees it missing. Writing the
  // same name again replaces the old contents. The temporary stream closes at the end of the
  // statement, which puts the text on disk before a check reads it.
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() + "/" + name, std::ios::binary) << text;
  }
  std::string folder() const { return dir_.path() + "/Logs/mureval"; }

  platform_test::ScopedEnv tz_;
  platform_test::TempDir dir_;
};

// Nothing has been written, so the folder does not exist. That is a warning and not a problem
// because runs still work and merely lose their log entries.
TEST_F(DoctorLogsFolderTest, WarnsWhenTheFolderIsMissing) {
  const Checklist checks = checkLogs(folder(), noon());
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].verdict, Verdict::kWarning);
  EXPECT_EQ(checks[0].line, "Logs: " + folder() +
                                "/ does not exist, so runs with \"filelog\" (the timer's) write "
                                "their entries nowhere");
  EXPECT_EQ(checks[0].fix, "Run mureval-settings enable, which creates it, or create it with "
                           "mkdir -p " + folder() + ".");
}

// Goes through three states of one folder in order, each building on the files of the step before.
TEST_F(DoctorLogsFolderTest, ShowsEachLastEntryWithItsAgeAndFlagsALatestError) {
  write("mureval.stdout.log", "\n[2026-12-18 09:00:00.000] Downloaded and updated wallpaper "
                              "(Bing Daily Image): /p/bing_daily.jpg");
  // 09:00 is 3 hours before noon. The error log does not exist yet, which is normal and leaves the
  // verdict at ok.
  const Checklist quiet = checkLogs(folder(), noon());
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(quiet[0].verdict, Verdict::kOk);
  EXPECT_THAT(quiet[0].facts,
              testing::ElementsAre("mureval.stdout.log: last entry 3 hours ago: [2026-12-18 "
                                   "09:00:00.000] Downloaded and updated wallpaper (Bing Daily "
                                   "Image): /p/bing_daily.jpg",
                                   "mureval.stderr.log: no entries yet"));

  // The later of the two entries counts, and its stamp of 11:58 also beats the 09:00 success in
  // the other log. The newest entry overall is therefore an error, 2 minutes old, and turns the
  // verdict into a warning.
  write("mureval.stderr.log", "\n[2026-12-17 11:00:00.000] Error: old\n[2026-12-18 11:58:00.000] "
                              "Error: could not download Bing JSON with Daily Image URL.");
  const Checklist failing = checkLogs(folder(), noon());
  EXPECT_EQ(failing[0].verdict, Verdict::kWarning);
  EXPECT_EQ(failing[0].line, "Logs: the latest entry is an error, 2 minutes ago: [2026-12-18 "
                             "11:58:00.000] Error: could not download Bing JSON with Daily Image "
                             "URL.");

  // An existing but empty log has to read differently from a missing one: "holds no entry" here,
  // against "no entries yet" for the absent error log in the first step.
  write("mureval.stdout.log", "");
  EXPECT_THAT(printed(checkLogs(folder(), noon())),
              HasSubstr("          mureval.stdout.log: holds no entry\n"));
}

}  // namespace

}  // namespace mureval
