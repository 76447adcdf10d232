#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/linux/posix/environment.h"

namespace mureval {

namespace desktop_test {

// An environment made of exactly `variables`, for the chooser and the backends.
inline EnvironmentLookup lookupIn(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace desktop_test

}  // namespace mureval
