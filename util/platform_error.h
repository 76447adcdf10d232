#pragma once

#include <string>

namespace mureval {

// The error value that a platform operation sets on failure. Callers decide
// on its presence; the message is for diagnostics, never for the run's log.
struct PlatformError {
  std::string message;
};

}  // namespace mureval
