#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/bytes.h"
#include "util/path.h"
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

// A picture readied for one screen by DesktopPictureService::prepare and not
// shown yet. Whatever maps, draws or changes a window, a property or a
// setting happens in show(), never before. Dropped without show(), it leaves
// nothing on screen, in the display server or in the desktop's settings.
// Used on one thread at a time, which need not be the one that prepared it.
class PendingPicture {
 public:
  virtual ~PendingPicture() = default;

  // Makes the picture, whose bytes now stand in the file at `url`, the
  // desktop picture of its screen. An error when it was not applied; its text
  // is for diagnostics only. Called at most once.
  [[nodiscard]] virtual Status show(const FileURL& url) = 0;
};

// The desktop picture of the current session.
class DesktopPictureService {
 public:
  virtual ~DesktopPictureService() = default;

  // The current screens, the primary first where the desktop has one, then
  // the others left to right and top to bottom (orderScreens). Empty when there are none or they cannot be read: the caller
  // treats both alike, and readiness() tells them apart for diagnostics.
  [[nodiscard]] virtual std::vector<Screen> screens() = 0;

  // Readies the picture in `data` for `screen` (absent: the desktop's
  // choice, or an error at show) with `options`, before its file exists: it
  // may load, connect, read the layout and decode, and changes nothing any
  // screen shows. May run on a thread of its own beside the run. An error
  // only when the bytes are no picture this desktop can show (they do not
  // decode within the image limits); every other trouble, an absent display
  // among them, is the error of show(). `data` need not outlive the call.
  // The default readies nothing: show() calls setDesktopImageURL.
  [[nodiscard]] virtual Result<std::unique_ptr<PendingPicture>> prepare(
      const Bytes& data, const std::optional<Screen>& screen,
      const DesktopImageOptions& options);

  // Makes the file the picture of `screen` now, in one step (absent: the
  // desktop's choice, or an error). An error when the picture was not
  // applied; its text is for diagnostics only.
  [[nodiscard]] virtual Status setDesktopImageURL(const FileURL& url,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) = 0;

  // What this desktop needs from the session (a display, a bus, a service)
  // and whether it is there, without changing the picture. The default
  // judges by screens() alone.
  [[nodiscard]] virtual DesktopReadiness readiness() { return readinessFromScreens(screens()); }
};

// The pending picture of a desktop that readies nothing ahead: its show()
// is `service`'s setDesktopImageURL for `screen`. `service` must outlive it.
class PendingFile final : public PendingPicture {
 public:
  PendingFile(DesktopPictureService& service, std::optional<Screen> screen,
              DesktopImageOptions options)
      : service_(service), screen_(std::move(screen)), options_(options) {}
  Status show(const FileURL& url) override {
    return service_.setDesktopImageURL(url, screen_, options_);
  }

 private:
  DesktopPictureService& service_;
  std::optional<Screen> screen_;
  DesktopImageOptions options_;
};

inline Result<std::unique_ptr<PendingPicture>> DesktopPictureService::prepare(
    const Bytes& data, const std::optional<Screen>& screen, const DesktopImageOptions& options) {
  static_cast<void>(data);  // nothing is readied from the bytes
  return std::unique_ptr<PendingPicture>(std::make_unique<PendingFile>(*this, screen, options));
}

}  // namespace mureval
