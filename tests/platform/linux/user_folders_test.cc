/*
 * Checks how the user's folders are worked out from environment variables, the password database
 * and the user-dirs.dirs file. Each test sets the variables through ScopedEnv first and then calls
 * the folder functions, since their answers depend on the environment at that moment. Two tests
 * compare the results with the system's own tools, xdg-user-dir and id.
 */
#include "platform/linux/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::ChildProcess;
using platform_test::ScopedEnv;
using platform_test::TempDir;
using platform_test::writeFile;

using Env = std::optional<std::string>;

// A variable counts only when it holds an absolute path. Empty and relative values act as if it
// were unset, and the default below HOME is used.
TEST(UserFoldersTest, BaseFoldersIgnoreEmptyAndRelativeVariables) {
  const ScopedEnv home("HOME", "/home/ann");
  const struct {
    const char* name;
    Env value;
    std::string want;
  } kCases[] = {
      {"set", "/var/state", "/var/state"},
      {"unset", std::nullopt, "/home/ann/.local/state"},
      {"empty", "", "/home/ann/.local/state"},
      {"relative", "state", "/home/ann/.local/state"},
      {"dot relative", "./state", "/home/ann/.local/state"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv state("XDG_STATE_HOME", c.value);
    const ScopedEnv config("XDG_CONFIG_HOME", c.value);
    const ScopedEnv cache("XDG_CACHE_HOME", c.value);
    EXPECT_EQ(stateFolder(), c.want);
    // The table gives the expected state folder alone; the other two follow from it. A set
    // variable is returned as it is, and otherwise each folder has its own default.
    const bool isSet = c.want == "/var/state";
    EXPECT_EQ(configFolder(), isSet ? "/var/state" : "/home/ann/.config");
    EXPECT_EQ(cacheFolder(), isSet ? "/var/state" : "/home/ann/.cache");
  }
}

TEST(UserFoldersTest, HomeFallsBackToThePasswordDatabase) {
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid returns storage that a later call may overwrite, and the
  // functions under test may look up the same entry.
  const std::string databaseHome = entry->pw_dir;
  for (const Env& value : {Env{}, Env{""}, Env{"relative/home"}}) {
    SCOPED_TRACE(value.value_or("(unset)"));
    const ScopedEnv home("HOME", value);
    EXPECT_EQ(homeFolder(), databaseHome);
    // rfind from position 0 can match only at the start, so this asks for a prefix. The added "/"
    // keeps /home/ann from matching /home/annex.
    EXPECT_EQ(stateFolder().rfind(databaseHome + "/", 0), 0u) << stateFolder();
  }
}

// The value must be in double quotes and start with "/" or with $HOME as a whole word:
// "$HOMEWORK/x" is refused. A refused line is skipped, not taken as a reset, so "good" followed by
// "bad" still gives /home/ann/good.
TEST(UserFoldersTest, PicturesFolderComesFromUserDirs) {
  const ScopedEnv home("HOME", "/home/ann");
  const struct {
    const char* name;
    std::optional<std::string> file;  // user-dirs.dirs; nullopt: none
    std::string want;
  } kCases[] = {
      {"no file", std::nullopt, "/home/ann/Pictures"},
      {"empty file", "", "/home/ann/Pictures"},
      {"home relative", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ann/Bilder"},
      {"absolute", "XDG_PICTURES_DIR=\"/data/pics\"\n", "/data/pics"},
      {"home itself", "XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ann"},
      {"trailing slash", "XDG_PICTURES_DIR=\"$HOME/Pics/\"\n", "/home/ann/Pics"},
      {"indented, comments and other folders",
       "# XDG_PICTURES_DIR=\"$HOME/commented\"\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_PICTURES_DIR=\"$HOME/Fotos\"  # mine\n",
       "/home/ann/Fotos"},
      {"last assignment wins",
       "XDG_PICTURES_DIR=\"$HOME/first\"\nXDG_PICTURES_DIR=\"$HOME/second\"\n",
       "/home/ann/second"},
      {"escaped quotes and blanks", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" 1\"\n",
       "/home/ann/My \"Pics\" 1"},
      {"no final line feed", "XDG_PICTURES_DIR=\"$HOME/Last\"", "/home/ann/Last"},
      {"relative value", "XDG_PICTURES_DIR=\"Pics\"\n", "/home/ann/Pictures"},
      {"unquoted", "XDG_PICTURES_DIR=$HOME/Pics\n", "/home/ann/Pictures"},
      {"unclosed quote", "XDG_PICTURES_DIR=\"$HOME/Pics\n", "/home/ann/Pictures"},
      {"other variable", "XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "/home/ann/Pictures"},
      {"escaped dollar", "XDG_PICTURES_DIR=\"\\$HOME/x\"\n", "/home/ann/Pictures"},
      {"blank before equals", "XDG_PICTURES_DIR =\"$HOME/x\"\n", "/home/ann/Pictures"},
      {"invalid line keeps earlier valid one",
       "XDG_PICTURES_DIR=\"$HOME/good\"\nXDG_PICTURES_DIR=\"bad\"\n", "/home/ann/good"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir config;
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    // "no file" and "empty file" are different cases: nullopt leaves the folder empty, "" creates
    // a file without content.
    if (c.file) writeFile(config / "user-dirs.dirs", *c.file);
    EXPECT_EQ(picturesFolder(), c.want);
  }
}

TEST(UserFoldersTest, PicturesFolderMatchesXdgUserDirForValidFiles) {
  if (access("/usr/bin/xdg-user-dir", X_OK) != 0) GTEST_SKIP() << "xdg-user-dir missing";
  TempDir home;
  const ScopedEnv homeEnv("HOME", home.path());
  // Unset so that the tool and picturesFolder both fall back to .config below the temporary home,
  // where the loop writes the file.
  const ScopedEnv configHome("XDG_CONFIG_HOME", std::nullopt);
  ASSERT_EQ(mkdir((home / ".config").c_str(), 0700), 0);
  // All three lines are valid ones; the table above covers refused lines, whose results are not
  // compared with the tool.
  for (const char* line : {"XDG_PICTURES_DIR=\"$HOME/Bilder\"", "XDG_PICTURES_DIR=\"/srv/pics\"",
                           "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\""}) {
    SCOPED_TRACE(line);
    writeFile(home / ".config/user-dirs.dirs", std::string(line) + "\n");
    ChildProcess tool({"/usr/bin/xdg-user-dir", "PICTURES"});
    EXPECT_EQ(tool.readLine(), picturesFolder());
  }
}

TEST(UserFoldersTest, AccountNameIsTheEffectiveUsersName) {
  // `id -un` prints the name for the effective user id, which can differ from the real one and
  // from what USER or LOGNAME say.
  ChildProcess id({"/usr/bin/id", "-un"});
  EXPECT_EQ(id.readLine(), accountName());
}

}  // namespace

}  // namespace mureval
