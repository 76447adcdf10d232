#pragma once

#include <optional>
#include <string>

#include "platform/linux/desktop/desktop_chooser.h"

namespace mureval {

// The XDG base folder named by `variable` when it holds an absolute path,
// else HOME + "/" + `fallback`; nullopt without an absolute HOME either.
inline std::optional<std::string> xdgFolder(const EnvironmentLookup& env,
                                            const std::string& variable,
                                            const std::string& fallback) {
  if (const auto value = env(variable); value && value->starts_with('/')) return *value;
  if (const auto home = env("HOME"); home && home->starts_with('/')) return *home + "/" + fallback;
  return std::nullopt;
}

// The user's cache folder ($XDG_CACHE_HOME, ~/.cache by default).
inline std::optional<std::string> xdgCacheFolder(const EnvironmentLookup& env) {
  return xdgFolder(env, "XDG_CACHE_HOME", ".cache");
}

// The user's state folder ($XDG_STATE_HOME, ~/.local/state by default).
inline std::optional<std::string> xdgStateFolder(const EnvironmentLookup& env) {
  return xdgFolder(env, "XDG_STATE_HOME", ".local/state");
}

}  // namespace mureval
