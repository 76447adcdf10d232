#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/linux/desktop/desktop_chooser.h"
#include "tools/settings/doctor.h"

namespace mureval {

// Small helpers shared by the doctor's tests.

// The checklist as the command prints it.
inline std::string printed(const Checklist& checks) {
  std::ostringstream out;
  printChecklist(out, checks);
  return out.str();
}

// The first check whose line starts with `prefix`, or nullptr.
inline const Check* findCheck(const Checklist& checks, std::string_view prefix) {
  for (const Check& check : checks) {
    if (check.line.starts_with(prefix)) return &check;
  }
  return nullptr;
}

// The worst verdict of the list: what decides the exit status.
inline Verdict worst(const Checklist& checks) {
  Verdict verdict = Verdict::kOk;
  for (const Check& check : checks) verdict = std::max(verdict, check.verdict);
  return verdict;
}

// An environment made of exactly these variables.
inline EnvironmentLookup environmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace mureval
