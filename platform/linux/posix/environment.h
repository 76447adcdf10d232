#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mureval {

// Reads one environment variable; nullopt when unset. The desktop backends
// are handed one of these rather than reading the process's environment.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The variable `name` of this process's own environment (getenv).
[[nodiscard]] std::optional<std::string> processVariable(const std::string& name);

// This process's whole environment as "NAME=value" words, for a child that
// is to get the same.
[[nodiscard]] std::vector<std::string> processEnvironment();

// The user's base folders as `env` gives them: the variable when it holds an
// absolute path (an empty or relative value counts as unset), else the
// folder below an absolute HOME; nullopt when neither is there.

// $XDG_CONFIG_HOME, else $HOME/.config.
[[nodiscard]] std::optional<std::string> xdgConfigFolder(const EnvironmentLookup& env);
// $XDG_CACHE_HOME, else $HOME/.cache.
[[nodiscard]] std::optional<std::string> xdgCacheFolder(const EnvironmentLookup& env);
// $XDG_STATE_HOME, else $HOME/.local/state.
[[nodiscard]] std::optional<std::string> xdgStateFolder(const EnvironmentLookup& env);
// $XDG_RUNTIME_DIR when absolute; it has no default.
[[nodiscard]] std::optional<std::string> xdgRuntimeFolder(const EnvironmentLookup& env);

}  // namespace mureval
