#pragma once

#include <string>

namespace mureval {

// Where the two logs go: a file path, or empty for the console. Set once,
// in the first step of a run, before any entry is written.
extern std::string logFileName;
extern std::string errorLogFileName;

}  // namespace mureval
