/*
 * Opens an X display and guards the process against a silent server, X errors and a broken
 * connection. open() probes the server over a plain socket with a deadline, and only then lets
 * Xlib connect. After that, process-wide handlers count errors and a per-connection exit handler
 * sets the lost flag; sync() combines the two into one answer. Each destructor puts back the
 * handlers its constructor found, so connections whose lifetimes overlap have to be destroyed in
 * reverse order of creation.
 */
#include "platform/linux/desktop/x11/x11_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace mureval {

namespace {

using Clock = std::chrono::steady_clock;

// A connection setup request: little-endian, protocol 11.0, no
// authorization.
constexpr unsigned char kSetupRequest[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct DisplayAddress {
  std::string host;  // empty or "unix": the local sockets
  int number = 0;
};

// Splits at the last colon and drops the screen suffix: "host:10.1" gives host "host" and number
// 10. A name without a colon, or one with a slash in its host part, gives nullopt.
std::optional<DisplayAddress> parseDisplayName(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  if (colon == std::string::npos || name.starts_with('/')) return std::nullopt;
  std::string_view rest = std::string_view(name).substr(colon + 1);
  rest = rest.substr(0, rest.find('.'));
  DisplayAddress address{name.substr(0, colon), -1};
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), address.number);
  // from_chars accepts a minus sign, hence the test for a negative number, and it stops at the
  // first character that is no digit, so ":0x" is caught by comparing end with the end of the
  // text.
  if (rest.empty() || error != std::errc{} || end != rest.data() + rest.size() ||
      address.number < 0 || address.host.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return address;
}

// Clamped at 0, because poll takes a negative timeout as "wait without end". Once the deadline has
// passed, poll merely checks the current state.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A non-blocking socket connected to `address` before `deadline`; -1 else.
int connectBefore(int family, const sockaddr* address, socklen_t size,
                  Clock::time_point deadline) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, address, size) == 0) return fd;
  if (errno == EINPROGRESS || errno == EAGAIN) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Becoming writable only says that the attempt has finished; SO_ERROR tells whether it
    // succeeded.
    if (poll(&waiting, 1, remainingMs(deadline)) == 1 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      return fd;
    }
  }
  close(fd);
  return -1;
}

int connectLocal(int number, Clock::time_point deadline) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // a leading NUL names an abstract socket
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length is part of an abstract name, so no trailing NUL may be counted there, while the
    // file path includes its own. For display 0 the path has 17 characters, and both forms come to
    // 18 bytes after the offset.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
    const int fd = connectBefore(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), size,
                                 deadline);
    if (fd >= 0) return fd;
  }
  return -1;
}

int connectTcp(const std::string& host, int number, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + number);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // The addresses are tried in turn until one connects, all sharing the one deadline.
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = connectBefore(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

bool xServerAnswers(const std::string& displayName, std::chrono::milliseconds timeout) {
  const std::optional<DisplayAddress> address = parseDisplayName(displayName);
  if (!address) return true;
  const Clock::time_point deadline = Clock::now() + timeout;
  const bool local = address->host.empty() || address->host == "unix";
  int fd = local ? connectLocal(address->number, deadline) : -1;
  // An empty host falls back to TCP on localhost when no local socket answers; "unix" insists on
  // the local sockets.
  if (fd < 0 && address->host != "unix") {
    fd = connectTcp(local ? "localhost" : address->host, address->number, deadline);
  }
  if (fd < 0) return true;
  bool answered = false;
  // MSG_NOSIGNAL turns a connection closed by the server into a send error instead of a SIGPIPE
  // that would end the process.
  if (send(fd, kSetupRequest, sizeof kSetupRequest, MSG_NOSIGNAL) ==
      static_cast<ssize_t>(sizeof kSetupRequest)) {
    // Any answer counts, a refusal or the server closing included.
    pollfd waiting{fd, POLLIN, 0};
    // The one place where the result can become false: connected, request sent, and nothing to
    // read by the deadline.
    answered = poll(&waiting, 1, remainingMs(deadline)) == 1;
  } else {
    answered = true;  // the server went away: Xlib fails by itself
  }
  close(fd);
  return answered;
}

namespace {

// Xlib's error handlers are process-wide; the count only grows, and each
// connection compares it with what it saw at its previous sync.
unsigned long gErrorCount = 0;
// Requests whose errors are expected, by connection.
std::vector<std::pair<Display*, unsigned long>> gIgnoredRequests;

// An error is matched by display and serial together, since serials are numbered separately on
// each connection. Xlib ignores the return value.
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
  if (displayName.empty()) return nullptr;
  if (!xServerAnswers(displayName, kSetupTimeout)) return nullptr;
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display)
    : display_(display),
      previousErrorHandler_(XSetErrorHandler(countError)),
      previousIOErrorHandler_(XSetIOErrorHandler(quietIOError)) {
  // Errors counted before this connection existed are not charged to its first sync().
  errorsSeen_ = gErrorCount;
  // Xlib keeps this pointer, so the object must stay at its address for as long as the display is
  // open.
  XSetIOErrorExitHandler(display_, onConnectionLost, this);
}

// The display closes first, while the handlers and the ignored requests are still in place,
// because closing can still deliver late errors. The entries must then go: a later display could
// be allocated at the same address and inherit them.
X11Connection::~X11Connection() {
  XCloseDisplay(display_);
  std::erase_if(gIgnoredRequests, [this](const auto& request) { return request.first == display_; });
  XSetIOErrorHandler(previousIOErrorHandler_);
  XSetErrorHandler(previousErrorHandler_);
}

void X11Connection::onConnectionLost(Display*, void* self) {
  static_cast<X11Connection*>(self)->lost_ = true;
}

// Register the serial from nextRequest() before sending the request, so that the entry exists when
// the error arrives. It stays until the connection is destroyed.
void X11Connection::ignoreErrorsOf(unsigned long serial) {
  gIgnoredRequests.emplace_back(display_, serial);
}

// XSync's round trip delivers outstanding errors to countError before the counts are compared, and
// lost_ is read again because the connection may break during it. With 2 errors seen and 3 counted
// the call returns false and moves the mark to 3, so the next call returns true if nothing new
// fails.
bool X11Connection::sync() {
  if (!lost_) XSync(display_, False);
  const bool clean = gErrorCount == errorsSeen_ && !lost_;
  errorsSeen_ = gErrorCount;
  return clean;
}

}  // namespace mureval
