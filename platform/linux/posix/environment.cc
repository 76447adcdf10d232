/*
 * Finds the user's base folders from environment variables: each folder lookup reads through the
 * `env` it is given and passes the value through absoluteValue, with baseFolder adding the
 * fallback to HOME where there is one.
 */
#include "platform/linux/posix/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace mureval {

namespace {

std::optional<std::string> absoluteValue(const EnvironmentLookup& env, const std::string& name) {
  std::optional<std::string> value = env(name);
  // A relative path would depend on the current directory; "~/.config" fails too, as nothing here
  // expands the tilde.
  if (!value || !value->starts_with('/')) return std::nullopt;
  return value;
}

// The variable `variable`, else `below` in the home folder.
std::optional<std::string> baseFolder(const EnvironmentLookup& env, const std::string& variable,
                                      const std::string& below) {
  if (auto value = absoluteValue(env, variable)) return value;
  const std::optional<std::string> home = absoluteValue(env, "HOME");
  if (!home) return std::nullopt;
  // HOME=/home/u gives /home/u/.config, and HOME=/ gives /.config, without a doubled slash.
  return *home + (home->ends_with('/') ? "" : "/") + below;
}

}  // namespace

std::optional<std::string> processVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied, since a later setenv or putenv may change what getenv's pointer refers to.
  return std::string(value);
}

std::vector<std::string> processEnvironment() {
  std::vector<std::string> words;
  // A null pointer, not a count, ends `environ`.
  for (char** entry = environ; *entry != nullptr; ++entry) words.emplace_back(*entry);
  return words;
}

std::optional<std::string> xdgConfigFolder(const EnvironmentLookup& env) {
  return baseFolder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> xdgCacheFolder(const EnvironmentLookup& env) {
  return baseFolder(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::string> xdgStateFolder(const EnvironmentLookup& env) {
  return baseFolder(env, "XDG_STATE_HOME", ".local/state");
}

std::optional<std::string> xdgRuntimeFolder(const EnvironmentLookup& env) {
  return absoluteValue(env, "XDG_RUNTIME_DIR");
}

}  // namespace mureval
