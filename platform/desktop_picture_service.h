#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/bytes.h"
#include "util/file_url.h"
#include "util/status.h"

namespace mureval {

// One screen as the desktop lists it.
struct Screen {
  std::string name;  // output or monitor name where the desktop has one
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool primary = false;  // the desktop's primary screen, where it has one
  bool operator==(const Screen&) const = default;
};

// How the picture is fitted to the screen.
struct DesktopImageOptions {
  bool allowClipping = true;  // the picture may be cut to fill the screen
  int scaling = 3;            // 3: proportionally, up or down as needed
};

// Whether a desktop can take a picture now, for diagnostics.
struct DesktopReadiness {
  bool ready = false;
  std::vector<std::string> facts;  // what was looked at and found, one line each
  std::string problem;             // one sentence on what is missing; empty when ready
};

// A screen as a diagnostic line reads it: its place in the desktop's order
// (from 1), its name, size and top-left corner, and whether it is the
// screen a run paints, e.g. `screen 2 "DP-2": 1920x1080 at (1920,0), the
// one a run paints`.
inline std::string describeScreen(std::size_t index, const Screen& s, bool target) {
  std::string line = "screen " + std::to_string(index + 1) + " " +
                     (s.name.empty() ? std::string("(no name)") : "\"" + s.name + "\"") + ": ";
  if (s.width > 0 && s.height > 0) {
    line += std::to_string(s.width) + "x" + std::to_string(s.height) + " at (" +
            std::to_string(s.x) + "," + std::to_string(s.y) + ")";
  } else {
    line += "size not known";
  }
  if (target) line += ", the one a run paints";
  return line;
}

// One line per screen, in order, the last marked as the one a run paints,
// after `answered` (what showed the desktop is there) when it is given;
// ready when there is at least one screen.
inline DesktopReadiness readinessFromScreens(const std::vector<Screen>& screens,
                                             std::string answered = {}) {
  DesktopReadiness readiness;
  if (!answered.empty()) readiness.facts.push_back(std::move(answered));
  readiness.ready = !screens.empty();
  for (std::size_t i = 0; i < screens.size(); ++i) {
    readiness.facts.push_back(describeScreen(i, screens[i], i + 1 == screens.size()));
  }
  if (!readiness.ready) readiness.problem = "the desktop lists no screen";
  return readiness;
}

// The desktop picture of the current session.
class DesktopPictureService {
 public:
  virtual ~DesktopPictureService() = default;

  // The current screens, the primary first where the desktop has one, then
  // the others left to right and top to bottom (orderScreens). Empty when there are none or they cannot be read: the caller
  // treats both alike, and readiness() tells them apart for diagnostics.
  [[nodiscard]] virtual std::vector<Screen> screens() = 0;

  // Makes the file the picture of `screen` (absent: the desktop's choice, or
  // an error). An error when the picture was not applied; its text is for
  // diagnostics only.
  [[nodiscard]] virtual Status setDesktopImageURL(const FileURL& url,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) = 0;

  // Readies, from `data`, what setDesktopImageURL does for a file holding
  // exactly those bytes on `screen` with `options`, without changing what any
  // screen shows: so that the work can run while the file is still being
  // written. The next setDesktopImageURL call with the same screen and
  // options and a file of that size uses it instead of reading the file; any
  // other call drops it. `data` need not outlive the call. The default
  // readies nothing.
  virtual void prepareDesktopImage(const Bytes& data, const std::optional<Screen>& screen,
                                   const DesktopImageOptions& options) {
    (void)data, (void)screen, (void)options;
  }

  // What this desktop needs from the session (a display, a bus, a service)
  // and whether it is there, without changing the picture. The default
  // judges by screens() alone.
  [[nodiscard]] virtual DesktopReadiness readiness() { return readinessFromScreens(screens()); }
};

}  // namespace mureval
