/*
 * Checks which argument lists make the program print help or its version and which start a run.
 * Each test puts words into a fake platform, calls the entry point or the request check, then
 * reads the fake's recorded output, fetches and preference reads. The absence of fetches and reads
 * is what shows that no run took place.
 */
#include "agent/command_line.h"

#include <gtest/gtest.h>

#include "agent/run_sequence.h"
#include "platform/fake/fake_platform_services.h"
#include "tests/agent/log_destinations_reset.h"
#include "util/version.h"

namespace mureval {

namespace {

using Words = std::vector<std::string>;

// The base clears the process-wide log destinations first, so a "filelog" run in one test can't
// redirect the output of the next. The folders set here are the ones expected in the usage text.
class CommandLineTest : public ConsoleLogsTest {
 protected:
  CommandLineTest() {
    platform_.stateFolders = {"/var/lib/ann"};
    platform_.picturesFolders = {"/home/ann/Bilder"};
    platform_.preferencesPath = "/etc/ann/prefs.plist";
  }
  FakePlatformServices platform_;
};

// The usage names this user's places as the platform gives them.
TEST_F(CommandLineTest, HelpPrintsTheUsageWithTheUsersPathsInsteadOfARun) {
  for (const char* word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    FakePlatformServices& p = platform_;
    // One platform serves both words, so the first word's output must go before the second is
    // checked.
    p.standardOutput.clear();
    p.arguments = {"/usr/bin/mureval", word};
    EXPECT_EQ(runMureval(p), 0);
    const std::string& text = p.standardOutput;
    // Searching backwards from position 0 can only match at the start, making this a prefix test.
    EXPECT_EQ(text.rfind("Usage: mureval [filelog]\n", 0), 0u) << text;
    for (const char* part :
         {"  filelog ", "Settings:  /etc/ann/prefs.plist\n", "Pictures:  /home/ann/Bilder/Mureval,",
          " /var/lib/ann/Logs/mureval/mureval.stdout.log\n",
          " /var/lib/ann/Logs/mureval/mureval.stderr.log\n", "mureval-settings --help",
          "man mureval"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(p.standardError, "");
    EXPECT_TRUE(p.fetchedUrls.empty());
    EXPECT_TRUE(p.preferenceReads.empty());
    EXPECT_EQ(p.desktopServicesMade, 0);
  }
}

TEST_F(CommandLineTest, VersionPrintsTheVersionInsteadOfARun) {
  for (const char* word : {"--version", "-V"}) {
    SCOPED_TRACE(word);
    platform_.standardOutput.clear();
    platform_.arguments = {"/usr/bin/mureval", word};
    EXPECT_EQ(runMureval(platform_), 0);
    EXPECT_EQ(platform_.standardOutput, std::string("mureval ") + kMurevalVersion + "\n");
    EXPECT_TRUE(platform_.fetchedUrls.empty());
    EXPECT_TRUE(platform_.preferenceReads.empty());
  }
}

// Only exactly one of the four words, alone, is a request; everything else runs.
TEST_F(CommandLineTest, EveryOtherWordListStartsARun) {
  // The first word is the program's path and never a request. The rest vary one thing at a time:
  // an extra word, letter case, a missing dash, a trailing "=" or a leading blank.
  const Words kCases[] = {
      {},
      {"/usr/bin/mureval"},
      {"--help"},  // the program's own path
      {"/usr/bin/mureval", "--help", "filelog"},
      {"/usr/bin/mureval", "-h", "-h"},
      {"/usr/bin/mureval", "filelog", "--version"},
      {"/usr/bin/mureval", "help"},
      {"/usr/bin/mureval", "--HELP"},
      {"/usr/bin/mureval", "-v"},
      {"/usr/bin/mureval", "--help="},
      {"/usr/bin/mureval", " --help"},
  };
  for (const Words& words : kCases) {
    SCOPED_TRACE(testing::PrintToString(words));
    FakePlatformServices platform;
    platform.arguments = words;
    EXPECT_EQ(informationRequested(platform), std::nullopt);
  }
  platform_.arguments = {"/usr/bin/mureval", "--help", "filelog"};
  // Appending to a log creates the file but not its folder, so the folder has to exist for the
  // last check to find a file.
  platform_.addFolder("/var/lib/ann/Logs/mureval");
  EXPECT_EQ(runMureval(platform_), 1);  // Bing's document: no response
  // One first attempt plus the ten repeats of the default RetryCount.
  EXPECT_EQ(platform_.fetchedUrls.size(), 11u);
  EXPECT_EQ(platform_.standardOutput + platform_.standardError, "");  // filelog still counts
  EXPECT_TRUE(platform_.fileBytes("/var/lib/ann/Logs/mureval/mureval.stderr.log").has_value());
}

}  // namespace

}  // namespace mureval
