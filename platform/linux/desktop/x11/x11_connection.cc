#include "platform/linux/desktop/x11/x11_connection.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/linux/desktop/x11/x11_probe.h"

namespace mureval {

namespace {

// Xlib's error handlers are process-wide; the count only grows, and each
// connection compares it with what it saw at its previous sync.
unsigned long gErrorCount = 0;
// Requests whose errors are expected, by connection.
std::vector<std::pair<Display*, unsigned long>> gIgnoredRequests;

int countError(Display* display, XErrorEvent* error) {
  const std::pair<Display*, unsigned long> request{display, error->serial};
  if (std::find(gIgnoredRequests.begin(), gIgnoredRequests.end(), request) ==
      gIgnoredRequests.end()) {
    ++gErrorCount;
  }
  return 0;
}

// Xlib calls this first when the connection breaks; the exit handler set per
// connection then marks it lost instead of ending the process.
int quietIOError(Display*) { return 0; }

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
  if (!xServerAnswers(displayName, kSetupTimeout)) return nullptr;
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display)
    : display_(display),
      previousErrorHandler_(XSetErrorHandler(countError)),
      previousIOErrorHandler_(XSetIOErrorHandler(quietIOError)) {
  errorsSeen_ = gErrorCount;
  XSetIOErrorExitHandler(display_, onConnectionLost, this);
}

X11Connection::~X11Connection() {
  XCloseDisplay(display_);
  std::erase_if(gIgnoredRequests, [this](const auto& request) { return request.first == display_; });
  XSetIOErrorHandler(previousIOErrorHandler_);
  XSetErrorHandler(previousErrorHandler_);
}

void X11Connection::onConnectionLost(Display*, void* self) {
  static_cast<X11Connection*>(self)->lost_ = true;
}

void X11Connection::ignoreErrorsOf(unsigned long serial) {
  gIgnoredRequests.emplace_back(display_, serial);
}

bool X11Connection::sync() {
  if (!lost_) XSync(display_, False);
  const bool clean = gErrorCount == errorsSeen_ && !lost_;
  errorsSeen_ = gErrorCount;
  return clean;
}

}  // namespace mureval
