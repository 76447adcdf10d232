// mureval-settings as a user runs it: a process with its own HOME and XDG
// folders, the real property-list store, and a fake systemctl where needed.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/setting_keys.h"
#include "shared/setting_table.h"
#include "platform/linux/preferences_store.h"
#include "shared/app_settings.h"
#include "tests/tools/settings/tool_process.h"

namespace mureval {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Counts newlines, so a last line without one is not counted. A count of 1 therefore means that a
// message ends its line and holds no second one.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// stat() follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool isFolder(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each test gets its own ToolProcess, and store_ opens the same property list that the tool
// writes. A test can therefore plant values that the tool would refuse, or look at the outcome
// without relying on the tool's output.
class SettingsToolTest : public testing::Test {
 protected:
  // The agent's view of the domain the tool wrote.
  AppSettings agentSettings() {
    AppSettings settings(store_);
    // This must be the folder that the tool derives from its own HOME, or the agent and the tool
    // would differ on the default of DownloadsDirectory.
    settings.setDefaults(makeDefaultsTable(tool_.root() + "/home/Pictures/Mureval"));
    return settings;
  }

  // Must stay declared before store_, whose initializer asks tool_ for the path; members are built
  // in the order of their declaration.
  ToolProcess tool_;
  PlistPreferencesStore store_{tool_.plistPath()};
};

TEST_F(SettingsToolTest, SetKeepsEachKindForTheAgentAndForAnIndependentReader) {
  const struct {
    const std::string& key;
    const char* text;
    PropertyValue want;
    const char* pythonLine;  // what plistlib reads: key, type, value
  } kCases[] = {
      {kWallpaperSource, "National Geographic", "National Geographic",
       "WallpaperSource\tstr\tNational Geographic"},
      {kDownloadInterval, "every 2 hours", "every 2 hours", "DownloadInterval\tstr\tevery 2 hours"},
      {kWallpaperSourceCustomURL, "http://127.0.0.1/a.jpg", "http://127.0.0.1/a.jpg",
       "WallpaperSourceCustomURL\tstr\thttp://127.0.0.1/a.jpg"},
      {kDownloadsDirectory, "~/Walls", PropertyValue(tool_.root() + "/home/Walls"),
       nullptr},
      {kRetryWhenNetworkDown, "no", false, "RetryWhenNetworkDown\tbool\tFalse"},
      {kRetryInterval, "5", std::int64_t{5}, "RetryInterval\tint\t5"},
      {kRetryCount, "3", std::int64_t{3}, "RetryCount\tint\t3"},
      {kDeleteOldWallpapers, "yes", true, "DeleteOldWallpapers\tbool\tTrue"},
  };
  for (const auto& c : kCases) {
    const auto result = tool_.run({"set", c.key, c.text});
    ASSERT_EQ(result.status, 0) << c.key << ": " << result.err;
    EXPECT_EQ(result.out, "Stored " + c.key + " = " + c.want.description() + "\n");
  }
  // The values are read back only after all the sets have run, so a later set that damaged an
  // earlier key would show up.
  AppSettings settings = agentSettings();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    // Booleans go through the string getter as well and must come back with their boolean kind.
    // Only integers use the number getter.
    const auto got = c.want.kind() == PropertyValue::Kind::kInteger
                         ? settings.getSettingsNumberPropertyForKey(c.key)
                         : settings.getSettingsStringPropertyForKey(c.key);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(got->kind(), c.want.kind());
    if (c.want.kind() == PropertyValue::Kind::kBoolean) {
      EXPECT_EQ(settings.getSettingsBoolPropertyForKey(c.key), c.want.boolValue());
    }
    EXPECT_EQ(tool_.run({"get", c.key}).out, c.want.description() + "\n");
  }

  // Python's plistlib shares no code with the store, so a file that only the store's own reader
  // understood would fail here.
  const auto python = tool_.runProgram(
      {"/usr/bin/python3", "-c",
       "import plistlib, sys\n"
       "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
       "for k in sorted(d): print(k, type(d[k]).__name__, d[k], sep='\\t')\n",
       tool_.plistPath()});
  ASSERT_EQ(python.status, 0) << python.err;
  for (const auto& c : kCases) {
    // The folder's case has no line in the table, because its path is known only at run time; it
    // is checked after the loop.
    if (c.pythonLine != nullptr) {
      EXPECT_THAT(python.out, HasSubstr(std::string(c.pythonLine) + "\n"));
    }
  }
  EXPECT_THAT(python.out, HasSubstr("DownloadsDirectory\tstr\t" + tool_.root() + "/home/Walls\n"));
  // Python prints one line for each key, so an equal count means that the file holds no keys
  // besides those set here.
  EXPECT_EQ(lineCount(python.out), std::size(kCases));
}

TEST_F(SettingsToolTest, UnsetBringsTheDefaultBack) {
  ASSERT_EQ(tool_.run({"set", kRetryCount, "3"}).status, 0);
  ASSERT_EQ(tool_.run({"set", kWallpaperSource, "Reddit"}).status, 0);
  EXPECT_EQ(tool_.run({"get", kRetryCount}).out, "3\n");

  const auto unset = tool_.run({"unset", kRetryCount});
  EXPECT_EQ(unset.status, 0) << unset.err;
  EXPECT_EQ(unset.out, "Removed RetryCount; its default answers: 10\n");
  // SaveLogs was not stored in this test. The answer speaks of the missing default, not of whether
  // there was anything to remove.
  EXPECT_EQ(tool_.run({"unset", kSaveLogs}).out, "Removed SaveLogs; it has no default\n");
  // Looks in the store itself, since get would print 10 either way. Unsetting must delete the key,
  // not write the default into the file, and must leave the other stored key alone.
  EXPECT_FALSE(store_.copyPreferenceValue(kRetryCount).has_value());
  EXPECT_EQ(store_.copyPreferenceValue(kWallpaperSource), PropertyValue("Reddit"));
  EXPECT_EQ(tool_.run({"get", kRetryCount}).out, "10\n");
  EXPECT_EQ(agentSettings().getSettingsNumberPropertyForKey(kRetryCount),
            PropertyValue(std::int64_t{10}));
  // The columns are key, origin, kind and value, padded with blanks. The match is exact, so a
  // change to a column's width has to be made here too.
  EXPECT_THAT(tool_.run({"list"}).out, HasSubstr("RetryCount                      default  integer  10\n"));
  // Unsetting what is not stored changes nothing and succeeds.
  EXPECT_EQ(tool_.run({"unset", kRetryCount}).status, 0);
}

// Each set changes one key in a file that all of them share. If two processes read the file,
// changed their own copies and wrote them back unguarded, the later write would drop the other's
// key.
TEST_F(SettingsToolTest, ConcurrentSetsLoseNoKey) {
  const std::vector<std::vector<std::string>> kSets = {
      {"set", kWallpaperSource, "Reddit"},         {"set", kDownloadInterval, "daily"},
      {"set", kWallpaperSourceCustomURL, "u"},     {"set", kWallpaperSourceCustomSubreddit, "/r/x"},
      {"set", kDownloadsDirectory, "/srv/walls"},  {"set", kRetryWhenNetworkDown, "false"},
      {"set", kRetryInterval, "1"},                {"set", kRetryCount, "2"},
      {"set", kSaveLogs, "true"},                  {"set", kDeleteOldWallpapers, "true"},
  };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Starting without the file brings its creation into the race as well. Removing a file that
    // does not exist is no error, which the first round relies on.
    std::filesystem::remove(tool_.plistPath());
    std::vector<pid_t> running;
    // All ten processes are started before the first one is waited for. Waiting inside this loop
    // would run them one after another, and nothing would compete.
    for (const auto& args : kSets) running.push_back(tool_.start(args));
    for (const pid_t pid : running) {
      const auto result = tool_.finish(pid);
      EXPECT_EQ(result.status, 0) << result.err;
    }
    const auto snapshot = store_.readAll();
    EXPECT_EQ(snapshot.state, PlistPreferencesStore::FileState::kXml);
    // The count shows that a key was lost or added; the loop after it names the one that is
    // missing.
    EXPECT_EQ(snapshot.values.size(), kSets.size());
    for (const auto& args : kSets) EXPECT_TRUE(snapshot.values.contains(args[1])) << args[1];
  }
}

TEST_F(SettingsToolTest, RefusalsExitOneWithOneLineAndStoreNothing) {
  const struct {
    std::vector<std::string> args;
    const char* wantInMessage;
  } kCases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"set", "Colour", "red"}, "the keys are WallpaperSource, DownloadInterval"},
      {{"get", "Colour"}, "unknown key \"Colour\""},
      {{"unset", "Colour"}, "unknown key \"Colour\""},
      {{"set", kEnabled, "maybe"}, "Enabled takes true, false, yes, no, 1 or 0"},
      {{"set", kRetryCount, "-1"}, "RetryCount takes a whole number"},
      {{"set", kDownloadInterval, "weekly"},
       "DownloadInterval \"weekly\" is not an interval; use \"every N minutes\""},
      {{"set", kDownloadInterval, "every 400 days"},
       "DownloadInterval \"every 400 days\" is longer than the 365-day limit"},
      {{"set", kDownloadInterval, "every", "6", "hours"}, "quote a value that holds blanks"},
      {{"get"}, "usage: mureval-settings get KEY"},
      {{"list", "extra"}, "usage: mureval-settings list"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = tool_.run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr(c.wantInMessage));
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    // The cases share one tool_, so a case that stored something would fail this check for itself
    // and for the cases after it.
    EXPECT_FALSE(std::filesystem::exists(tool_.plistPath()));
  }
}

TEST_F(SettingsToolTest, ValuesOfAnotherKindAreShownAsTheyAreAndNotRewritten) {
  // These values are planted through the store because the tool's own set refuses a text such as
  // "lots" for a whole number.
  ASSERT_TRUE(store_.setPreferenceValue(kRetryCount, PropertyValue("lots")).ok());
  ASSERT_TRUE(store_.setPreferenceValue(kWallpaperSource, PropertyValue(std::int64_t{7})).ok());
  ASSERT_TRUE(store_.setPreferenceValue(kSaveLogs, PropertyValue(2.5)).ok());
  const std::string before = readText(tool_.plistPath());

  const auto list = tool_.run({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("RetryCount                      stored   text     lots  (expected integer)\n"));
  EXPECT_THAT(list.out, HasSubstr("WallpaperSource                 stored   integer  7  (expected text)\n"));
  EXPECT_THAT(list.out, HasSubstr("SaveLogs                        stored   real     2.5"));
  EXPECT_THAT(list.out, HasSubstr("RetryInterval                   default  integer  30\n"));
  EXPECT_EQ(lineCount(list.out), 12u);  // the heading and the eleven keys
  EXPECT_EQ(tool_.run({"get", kRetryCount}).out, "lots\n");
  EXPECT_EQ(tool_.run({"get", kWallpaperSource}).out, "7\n");
  // The file is compared as text, so even a rewrite that kept the values but changed the layout
  // would be noticed.
  EXPECT_EQ(readText(tool_.plistPath()), before);
}

TEST_F(SettingsToolTest, GetPrintsTheDefaultAndNothingForAKeyWithoutOne) {
  EXPECT_EQ(tool_.run({"get", kWallpaperSource}).out, "Bing Daily Image\n");
  EXPECT_EQ(tool_.run({"get", kDownloadsDirectory}).out,
            tool_.root() + "/home/Pictures/Mureval\n");
  // A key with neither a stored value nor a default is no error: the status is 0 and nothing is
  // printed, not even an empty line.
  const auto saveLogs = tool_.run({"get", kSaveLogs});
  EXPECT_EQ(saveLogs.status, 0);
  EXPECT_EQ(saveLogs.out, "");
  EXPECT_EQ(tool_.run({"path"}).out, tool_.plistPath() + "\n");
  EXPECT_FALSE(std::filesystem::exists(tool_.plistPath()));  // reading creates nothing
}

TEST_F(SettingsToolTest, AWriteThatDoesNotReachTheStoreFails) {
  // A file where the preferences folder belongs: the store cannot write.
  writeText(tool_.configFolder() + "/mureval", "in the way");
  const auto result = tool_.run({"set", kRetryCount, "4"});
  EXPECT_EQ(result.status, 1);
  // The value itself is valid, so only the write can fail. The message has to name the file, and
  // the failure must reach the exit status.
  EXPECT_THAT(result.err, HasSubstr("could not write " + tool_.plistPath()));
  EXPECT_EQ(lineCount(result.err), 1u);
}

TEST_F(SettingsToolTest, SetWarnsButStoresASourceNameThatSelectsBing) {
  // The warning goes to standard error and the status stays 0. The name is stored as typed; set
  // does not turn "reddit" into "Reddit".
  const auto result = tool_.run({"set", kWallpaperSource, "reddit"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.err, HasSubstr("warning: \"reddit\" is not a source name"));
  EXPECT_THAT(result.err, HasSubstr("\"Other ...\""));
  EXPECT_EQ(store_.copyPreferenceValue(kWallpaperSource), PropertyValue("reddit"));
  EXPECT_EQ(tool_.run({"set", kWallpaperSource, "Reddit"}).err, "");
}

TEST_F(SettingsToolTest, HelpNamesEveryCommandAndKey) {
  const auto help = tool_.run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"list", "get KEY", "set KEY VALUE", "unset KEY", "path", "enable",
                              "disable"}) {
    EXPECT_THAT(help.out, HasSubstr("  " + std::string(command) + " ")) << command;
  }
  for (const SettingDescription& info : settingTable()) {
    // The blanks on both sides keep a longer name from passing for a shorter one:
    // WallpaperSourceCustomURL does not satisfy the search for WallpaperSource. In the same way,
    // "unset KEY" cannot stand in for "set KEY VALUE" above.
    EXPECT_THAT(help.out, HasSubstr("  " + info.key + " "));
  }
  const auto version = tool_.run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, testing::MatchesRegex("mureval-settings [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST_F(SettingsToolTest, BashCompletionOffersTheCommandsKeysAndValues) {
  const std::string completion =
      std::string(std::getenv("MUREVAL_SOURCE_DIR")) + "/data/completion/mureval-settings";
  // Each line: the words typed so far, the last one being completed.
  const auto complete = [&](const std::string& words) {
    // Imitates what bash sets up before it calls a completion function. Leaving $2 unquoted splits
    // the typed words, which loses a trailing blank, so an empty word is added for it.
    // "mureval-settings set " thus becomes three words, the last one empty, with COMP_CWORD at 2.
    // The replies are printed one to a line.
    const auto result = tool_.runProgram(
        {"/bin/bash", "-c",
         "source \"$1\"; COMP_WORDS=($2); [[ $2 == *' ' ]] && COMP_WORDS+=(''); "
         "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _mureval_settings; printf '%s\\n' \"${COMPREPLY[@]}\"",
         "bash", completion, words});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  };
  EXPECT_EQ(complete("mureval-settings "),
            "list\nget\nset\nunset\npath\nenable\ndisable\ndoctor\n--help\n--version\n");
  // The completion script must offer the keys in the table's order, so a new row in the table
  // needs the script changed as well.
  std::string keys;
  for (const SettingDescription& info : settingTable()) keys += info.key + "\n";
  EXPECT_EQ(complete("mureval-settings set "), keys);
  EXPECT_EQ(complete("mureval-settings unset Retry"), "RetryWhenNetworkDown\nRetryInterval\nRetryCount\n");
  EXPECT_EQ(complete("mureval-settings set Enabled "), "true\nfalse\n");
  // The blank comes back escaped, so the completed name reaches the tool as a single argument.
  EXPECT_EQ(complete("mureval-settings set WallpaperSource Na"), "National\\ Geographic\n");
}

// The timer: enable, disable and a changed interval.

TEST_F(SettingsToolTest, EnableWithoutAUserManagerSaysSoAndPrintsTheCommands) {
  // A bare systemd/ folder (systemd-analyze leaves one) is no user manager.
  std::filesystem::create_directories(tool_.root() + "/run/systemd");
  tool_.environment["XDG_RUNTIME_DIR"] = tool_.root() + "/run";
  const auto result = tool_.run({"enable"});
  // A missing user manager is no failure. The tool still stores Enabled, creates the log folder
  // and writes the drop-in, and leaves only the systemctl commands to the user.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("no systemd user instance is running for this session"));
  EXPECT_THAT(result.out, HasSubstr("  systemctl --user daemon-reload\n"
                                    "  systemctl --user enable --now mureval.timer\n"));
  EXPECT_EQ(store_.copyPreferenceValue(kEnabled), PropertyValue(true));
  EXPECT_TRUE(isFolder(tool_.root() + "/state/Logs/mureval"));
  // No interval has been stored yet, so the 6h comes from the default, "every 6 hours".
  EXPECT_THAT(readText(tool_.dropInPath()),
              HasSubstr("[Timer]\nOnActiveSec=\nOnUnitActiveSec=\nOnActiveSec=1min\nOnUnitActiveSec=6h\n"));

  // Enabled is stored by now, so set rewrites the drop-in too and prints the reload that is still
  // to be run. "daily" is stored as typed, while the sentence about the timer uses the canonical
  // "every 1 day".
  const auto set = tool_.run({"set", kDownloadInterval, "daily"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Stored DownloadInterval = daily\n"
                     "  systemctl --user daemon-reload\n"
                     "Once that has run, the timer runs mureval every 1 day\n");
  EXPECT_THAT(readText(tool_.dropInPath()), HasSubstr("\nOnUnitActiveSec=1d\n"));
}

TEST_F(SettingsToolTest, EnableAndDisableRunSystemctlForTheUser) {
  // The first number is the exit status that the fake gives for daemon-reload, the second the one
  // for enable.
  tool_.installFakeSystemctl(0, 0);
  ASSERT_EQ(tool_.run({"set", kDownloadInterval, "every 45 minutes"}).status, 0);
  const auto enable = tool_.run({"enable"});
  EXPECT_EQ(enable.status, 0) << enable.err;
  EXPECT_EQ(enable.err, "");
  EXPECT_THAT(enable.out, HasSubstr("Enabled: mureval runs shortly after login, then every 45 minutes"));
  // The list is exact, so it also shows that the set before enable called nothing. The reload has
  // to come first, because systemd takes up a changed drop-in only when it reloads its units.
  EXPECT_THAT(tool_.systemctlCalls(),
              ElementsAre("--user daemon-reload", "--user enable --now mureval.timer"));
  EXPECT_THAT(readText(tool_.dropInPath()), HasSubstr("\nOnUnitActiveSec=45min\n"));

  const auto disable = tool_.run({"disable"});
  EXPECT_EQ(disable.status, 0) << disable.err;
  EXPECT_EQ(store_.copyPreferenceValue(kEnabled), PropertyValue(false));
  // The calls add up over the whole test, so the two made by enable still stand in front. disable
  // adds a single call, without a reload.
  EXPECT_THAT(tool_.systemctlCalls(),
              ElementsAre("--user daemon-reload", "--user enable --now mureval.timer",
                          "--user disable --now mureval.timer"));
}

TEST_F(SettingsToolTest, EnableLeavesTheCommandsToTheUserWhenSystemctlCannotReachAManager) {
  const struct {
    const char* name;
    bool systemctlPresent;
    int reloadStatus;
  } kCases[] = {
      {"systemctl missing", false, 0},
      {"daemon-reload fails", true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A process of its own for each case, used instead of the fixture's, keeps the recorded calls
    // and stored settings of one case out of the next.
    ToolProcess tool;
    tool.installFakeSystemctl(c.reloadStatus, 0);
    // The fake stays installed, but PATH now leads to a folder that the test does not create, so a
    // lookup of systemctl finds nothing.
    if (!c.systemctlPresent) tool.environment["PATH"] = tool.root() + "/nothing";
    const auto result = tool.run({"enable"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("run these commands in your session"));
    EXPECT_THAT(result.out, HasSubstr("  systemctl --user daemon-reload\n"
                                      "  systemctl --user enable --now mureval.timer\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("Enabled:")));
    // With the fake within reach there is one call, the failed reload; enable must not be tried
    // after it.
    EXPECT_EQ(tool.systemctlCalls().size(), c.systemctlPresent ? 1u : 0u);
  }
}

TEST_F(SettingsToolTest, EnableFailsWhenTheTimerCannotBeStarted) {
  // Here the reload succeeds, so a manager did answer, and the failure of enable is a real error.
  // That is why the status is 1, where a failed reload gives 0 and a list of commands.
  tool_.installFakeSystemctl(0, 5);
  const auto result = tool_.run({"enable"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err,
              HasSubstr("\"systemctl --user enable --now mureval.timer\" failed with exit status 5"));
  EXPECT_EQ(lineCount(result.err), 1u);
}

TEST_F(SettingsToolTest, EnableRefusesAStoredIntervalItCannotReadAndChangesNothing) {
  tool_.installFakeSystemctl(0, 0);
  // Goes straight to the store, since set would refuse "weekly".
  ASSERT_TRUE(store_.setPreferenceValue(kDownloadInterval, PropertyValue("weekly")).ok());
  const auto result = tool_.run({"enable"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("DownloadInterval \"weekly\" is not an interval; use \"every N minutes\""));
  // The interval has to be read before anything else is done. Were it read later, Enabled could be
  // stored, or a drop-in written, for a timer that cannot be set up.
  EXPECT_FALSE(store_.copyPreferenceValue(kEnabled).has_value());
  EXPECT_FALSE(std::filesystem::exists(tool_.dropInPath()));
  EXPECT_TRUE(tool_.systemctlCalls().empty());
}

TEST_F(SettingsToolTest, ChangingTheIntervalRewritesTheDropInOnlyWhileEnabled) {
  // The user manager's answer about the reloaded timer: its next run three
  // hours (and half a minute, for the time the tool takes) from now.
  const std::time_t next = std::time(nullptr) + 3 * 3600 + 30;
  std::tm utc{};
  gmtime_r(&next, &utc);
  char stamp[64];
  // strftime() returns 0 when the text does not fit the buffer, whose contents are then
  // unspecified.
  ASSERT_GT(std::strftime(stamp, sizeof stamp, "%a %Y-%m-%d %H:%M:%S UTC", &utc), 0u);
  // The third argument is what the fake prints when it is asked about the timer. The n/a for the
  // last trigger is what the tool reports as "no run yet".
  tool_.installFakeSystemctl(0, 0,
                             "UnitFileState=enabled\nActiveState=active\n"
                             "NextElapseUSecRealtime=" + std::string(stamp) + "\n"
                             "NextElapseUSecMonotonic=0\nLastTriggerUSec=n/a\n");
  // Enabled is not stored yet, so the interval is only stored: no drop-in is written and systemctl
  // is not called. The enable below then picks up the stored "hourly" as 1h.
  const auto notEnabled = tool_.run({"set", kDownloadInterval, "hourly"});
  EXPECT_EQ(notEnabled.out, "Stored DownloadInterval = hourly\n");
  EXPECT_FALSE(std::filesystem::exists(tool_.dropInPath()));
  EXPECT_TRUE(tool_.systemctlCalls().empty());

  ASSERT_EQ(tool_.run({"enable"}).status, 0);
  EXPECT_THAT(readText(tool_.dropInPath()), HasSubstr("\nOnUnitActiveSec=1h\n"));
  // The stamp lies 10830 seconds ahead, which is 180 whole minutes and 30 seconds. The text
  // therefore still says 180 while the tool uses up part of that half minute.
  const std::string nextRun = std::string("; next run ") + stamp + " (in 180 minutes), no run yet\n";
  const auto set = tool_.run({"set", kDownloadInterval, "every 3 days"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Stored DownloadInterval = every 3 days\n"
                     "The timer now runs mureval every 3 days" + nextRun);
  EXPECT_THAT(readText(tool_.dropInPath()), HasSubstr("\nOnUnitActiveSec=3d\n"));
  // Removing the interval changes the timer as much as setting it does, so the drop-in is
  // rewritten from the default.
  const auto unset = tool_.run({"unset", kDownloadInterval});
  EXPECT_EQ(unset.status, 0) << unset.err;
  EXPECT_EQ(unset.out, "Removed DownloadInterval; its default answers: every 6 hours\n"
                       "The timer now runs mureval every 6 hours" + nextRun);
  EXPECT_THAT(readText(tool_.dropInPath()), HasSubstr("\nOnUnitActiveSec=6h\n"));
  // Only the start of the call is matched, so the list of properties asked for can change without
  // touching this test.
  const auto show = testing::StartsWith("--user show mureval.timer -p ");
  // enable makes the first two calls. The set and the unset after it each reload and then ask for
  // the next run, without enabling the timer again.
  EXPECT_THAT(tool_.systemctlCalls(),
              ElementsAre("--user daemon-reload", "--user enable --now mureval.timer",
                          "--user daemon-reload", show, "--user daemon-reload", show));
}

}  // namespace

}  // namespace mureval
