#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>

namespace mureval {

// One short-lived connection to the X server. X errors are recorded instead
// of ending the process, and a connection that breaks is marked lost instead
// of exiting. Opened for one task and closed when destroyed.
class X11Connection {
 public:
  // How long a server may take to answer the connection setup.
  static constexpr std::chrono::milliseconds kSetupTimeout{3000};

  // Connects to `displayName`; null when the server cannot be reached or
  // does not answer the setup within kSetupTimeout, and for an empty name,
  // which Xlib would take from this process's DISPLAY instead of the
  // environment the backend was given.
  static std::unique_ptr<X11Connection> open(const std::string& displayName);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  // Waits until the server has handled every request sent so far. True when
  // none of them failed since the previous call and the connection holds.
  [[nodiscard]] bool sync();
  // True once the connection broke; every later request is dropped.
  bool lost() const { return lost_; }
  // The serial number the next request will carry.
  unsigned long nextRequest() const { return NextRequest(display_); }
  // An error of the request numbered `serial` (one that may fail harmlessly)
  // is not counted by sync().
  void ignoreErrorsOf(unsigned long serial);

 private:
  explicit X11Connection(Display* display);
  static void onConnectionLost(Display* display, void* self);

  Display* display_;
  bool lost_ = false;
  unsigned long errorsSeen_ = 0;
  XErrorHandler previousErrorHandler_;
  XIOErrorHandler previousIOErrorHandler_;
};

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
