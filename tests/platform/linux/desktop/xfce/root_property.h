#pragma once

#include <string>

namespace mureval {

// Sets a CARDINAL property of the root window of `display` (kept apart:
// Xlib's names clash with the platform's Screen). True when the server took it.
bool setRootCardinal(const std::string& display, const char* property, unsigned long value);

}  // namespace mureval
