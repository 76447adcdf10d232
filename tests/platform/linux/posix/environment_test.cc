/*
 * Checks how the XDG folders follow from a set of variables, and that the process's own
 * environment is reported faithfully. The folder cases look variables up in their own map, so the
 * machine's settings do not matter; the other test changes the real environment through ScopedEnv,
 * which restores it afterwards.
 */
#include "platform/linux/posix/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using Folder = std::optional<std::string>;

// Each folder takes its own variable if that is absolute, else a fixed suffix on an absolute HOME,
// else nullopt. The runtime folder has no fallback to HOME. Joining must not double the slash:
// "/home/ann/" gives "/home/ann/.config", and "/" gives "/.config".
TEST(EnvironmentTest, XdgFoldersTakeAbsoluteValuesElseHome) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    Folder config, cache, state, runtime;
  } kCases[] = {
      {"all set",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"},
        {"XDG_STATE_HOME", "/s"}, {"XDG_RUNTIME_DIR", "/run/user/7"}},
       "/c", "/k", "/s", "/run/user/7"},
      {"home only", {{"HOME", "/home/ann"}},
       "/home/ann/.config", "/home/ann/.cache", "/home/ann/.local/state", std::nullopt},
      {"empty and relative values count as unset",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "./state"}, {"XDG_RUNTIME_DIR", "run"}},
       "/home/ann/.config", "/home/ann/.cache", "/home/ann/.local/state", std::nullopt},
      {"home with a trailing slash", {{"HOME", "/home/ann/"}},
       "/home/ann/.config", "/home/ann/.cache", "/home/ann/.local/state", std::nullopt},
      {"home is the root", {{"HOME", "/"}}, "/.config", "/.cache", "/.local/state", std::nullopt},
      {"relative home", {{"HOME", "home/ann"}, {"XDG_RUNTIME_DIR", "/run/u"}},
       std::nullopt, std::nullopt, std::nullopt, "/run/u"},
      {"nothing", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const EnvironmentLookup env = desktop_test::lookupIn(c.env);
    EXPECT_EQ(xdgConfigFolder(env), c.config);
    EXPECT_EQ(xdgCacheFolder(env), c.cache);
    EXPECT_EQ(xdgStateFolder(env), c.state);
    EXPECT_EQ(xdgRuntimeFolder(env), c.runtime);
  }
}

TEST(EnvironmentTest, ProcessEnvironmentIsOurs) {
  // The value itself holds "=" and a space, so an entry must be split at its first "=" only.
  const platform_test::ScopedEnv set("MUREVAL_ENVIRONMENT_TEST", "a=b c");
  // Unsetting it explicitly makes the test hold even where the variable was already defined.
  const platform_test::ScopedEnv unset("MUREVAL_ENVIRONMENT_UNSET", std::nullopt);
  EXPECT_EQ(processVariable("MUREVAL_ENVIRONMENT_TEST"), "a=b c");
  EXPECT_EQ(processVariable("MUREVAL_ENVIRONMENT_UNSET"), std::nullopt);
  const std::vector<std::string> words = processEnvironment();
  EXPECT_EQ(std::count(words.begin(), words.end(), "MUREVAL_ENVIRONMENT_TEST=a=b c"), 1);
  EXPECT_TRUE(std::none_of(words.begin(), words.end(), [](const std::string& w) {
    return w.starts_with("MUREVAL_ENVIRONMENT_UNSET=");
  }));
}

}  // namespace

}  // namespace mureval
