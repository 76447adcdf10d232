#pragma once

#include <chrono>
#include <string>

namespace mureval {

// Whether the X server named `displayName` (":0", "unix:1.0", "host:10")
// answers a connection setup within `timeout`. Xlib waits for that answer
// without end, so a server that accepts connections and never answers would
// hang whoever opens the display. The probe connects where Xlib would (the
// abstract then the file socket of the display, or TCP port 6000 + N),
// sends a setup without authorization and waits for any answer, which may be
// a refusal; then it closes. True too when nothing can be connected to or
// the name is of a form it does not know: XOpenDisplay then fails by itself
// at once or is left to decide.
[[nodiscard]] bool xServerAnswers(const std::string& displayName,
                                  std::chrono::milliseconds timeout);

}  // namespace mureval
