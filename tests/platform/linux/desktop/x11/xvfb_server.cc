/*
 * Gives the X11 tests a throwaway Xvfb, an Xlib client to inspect or paint its root window, and a
 * proxy that breaks a connection partway. XvfbServer forks the server and learns its display
 * number through a pipe; an empty display name means startup failed. XTestClient connects to that
 * display by name, and its methods detect protocol errors by comparing an error counter shared by
 * the whole process before and after a request. CuttingProxy relays loopback TCP to the server's
 * Unix socket on its own thread, which its destructor stops and joins.
 */
#include "tests/platform/linux/desktop/x11/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace mureval {


namespace {

// Starts `argv` with DISPLAY replaced; returns its PID or -1.
pid_t spawnWithDisplay(const std::vector<std::string>& argv, const std::string& display,
                       posix_spawn_file_actions_t* actions) {
  // An inherited DISPLAY is dropped, so the child sees exactly one entry, or none when the display
  // is empty.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  // Both arrays point into the strings of env and copy, so neither vector may change from here
  // until the spawn returns.
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// Never reset and shared by all clients, so only a difference between two readings means anything.
int gXErrors = 0;
int countXError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

}  // namespace

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::vector<std::string> argv{"Xvfb",    "-noreset",   "-nolisten",
                                "tcp",     "-displayfd", std::to_string(fds[1]),
                                "-screen", "0",          screen};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // Filled only after extra is inserted, since growing argv would move the strings these pointers
  // refer to.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The server goes with the test process, even when a test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // Only the read end is closed: the write end must survive the exec, because Xvfb reports its
    // display number on it.
    close(fds[0]);
    execvp(args[0], args.data());
    // If the exec fails, exiting closes the child's write end, so the parent reads end of file at
    // once instead of waiting out the 20 seconds.
    _exit(127);
  }
  // While the parent held its own write end open, a server that died early would never show up as
  // end of file.
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, and only the newline proves it complete: "1" followed by
  // "2\n" is display 12. The short poll keeps the deadline checked.
  while (pid_ > 0 && number.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char chunk[16];
    const ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    number.append(chunk, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (number.find('\n') != std::string::npos) {
    number_ = std::stoi(number);
    display_ = ":" + std::to_string(number_);
  }
}

XvfbServer::~XvfbServer() {
  // Also covers a failed fork: kill with a PID of -1 would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// Waits for the tool to end and discards its standard output, while its error output stays
// visible. A tool killed by a signal counts as failed.
bool XvfbServer::run(const std::vector<std::string>& argv) const {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawnWithDisplay(argv, display_, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid <= 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct XTestClient::State {
  Display* display = nullptr;
  XErrorHandler previous = nullptr;
  bool lost = false;  // the server closed the connection
};

std::unique_ptr<XTestClient> XTestClient::connect(const std::string& display) {
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(display.c_str());
  if (state->display == nullptr) return nullptr;
  state->previous = XSetErrorHandler(countXError);
  // A connection the server drops marks the client lost instead of exiting
  // (Xlib's default handler for a broken connection exits by itself).
  XSetIOErrorHandler([](Display*) { return 0; });
  // The state is on the heap, so the pointer registered here stays valid when its owner moves into
  // the client.
  XSetIOErrorExitHandler(
      state->display, [](Display*, void* data) { static_cast<State*>(data)->lost = true; },
      state.get());
  return std::unique_ptr<XTestClient>(new XTestClient(std::move(state)));
}

XTestClient::XTestClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

XTestClient::~XTestClient() {
  // Closed before the old handler returns, so errors that arrive during the close are still
  // counted.
  XCloseDisplay(state_->display);
  XSetErrorHandler(state_->previous);
}

uint32_t XTestClient::rootPixel(int x, int y) {
  Display* d = state_->display;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  // Real results have alpha 0xFF, so 0 cannot be mistaken for a black pixel.
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  // Brings a channel of any width to 8 bits. In a 5-bit channel 0xDC is stored as 27, which
  // becomes 216 | 6 = 222; the full value 31 becomes 248 | 7 = 255, so white stays white.
  const auto widen = [pixel](unsigned long mask) -> uint32_t {
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const int bits = std::popcount(mask);
    if (bits >= 8) return static_cast<uint32_t>(value >> (bits - 8));
    const auto high = static_cast<uint32_t>(value << (8 - bits));
    return high | (high >> bits);  // the top bits repeated below
  };
  const uint32_t rgb = 0xFF000000u | widen(image->red_mask) << 16 | widen(image->green_mask) << 8 |
                       widen(image->blue_mask);
  XDestroyImage(image);
  return rgb;
}

std::optional<unsigned long> XTestClient::rootProperty(const char* name) {
  Display* d = state_->display;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1, False,
                         XA_PIXMAP, &type, &format, &count, &after, &data) == Success &&
      type == XA_PIXMAP && count == 1) {
    // Xlib hands out 32-bit format items as unsigned long, even where that type has 64 bits.
    value = *reinterpret_cast<unsigned long*>(data);
  }
  // A buffer can come back even for an empty property, so it is freed outside the check.
  if (data != nullptr) XFree(data);
  return value;
}

bool XTestClient::pixmapExists(unsigned long pixmap) {
  Display* d = state_->display;
  // Flushes out errors of earlier requests first, so that only the geometry query can move the
  // counter.
  XSync(d, False);
  const int before = gXErrors;
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  const Status ok = XGetGeometry(d, pixmap, &root, &x, &y, &w, &h, &border, &depth);
  XSync(d, False);
  return ok != 0 && gXErrors == before;
}

// Counts this connection too, so compare two readings; -1 means the query failed.
int XTestClient::clientCount() {
  int count = 0;
  XResClient* clients = nullptr;
  if (XResQueryClients(state_->display, &count, &clients) == 0) return -1;
  XFree(clients);
  return count;
}

// The pixmap belongs to this connection and is freed with it, which lets a test leave a stale id
// behind in the properties.
unsigned long XTestClient::setSolidRootPixmap(uint32_t rgb, bool alsoEsetroot) {
  Display* d = state_->display;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const Pixmap pixmap = XCreatePixmap(d, root, DisplayWidth(d, screen), DisplayHeight(d, screen),
                                      DefaultDepth(d, screen));
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XSetForeground(d, gc, rgb & 0xFFFFFF);  // depth 24 true colour: the pixel is the colour
  XFillRectangle(d, pixmap, gc, 0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
  XFreeGC(d, gc);
  const unsigned long value = pixmap;
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    if (std::strcmp(name, "ESETROOT_PMAP_ID") == 0 && !alsoEsetroot) continue;
    XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XSetWindowBackgroundPixmap(d, root, pixmap);
  // Setting the background repaints nothing by itself; clearing the window makes the pixmap
  // visible.
  XClearWindow(d, root);
  XSync(d, False);
  return pixmap;
}

// The round trip makes a dropped connection show itself; once lost, the connection is not used
// again.
bool XTestClient::alive() {
  const int before = gXErrors;
  if (!state_->lost) XSync(state_->display, False);
  return gXErrors == before && !state_->lost;
}

CuttingProxy::CuttingProxy(int serverNumber, size_t cutAfter)
    : serverNumber_(serverNumber), cutAfter_(cutAfter) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Display n is TCP port 6000 + n, so the first candidate, 150, binds port 6150.
  for (int n = 150; n < 250 && number_ < 0; ++n) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + n));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number_ = n;
  }
  if (number_ < 0 || listen(listener_, 4) != 0) {
    number_ = -1;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

CuttingProxy::~CuttingProxy() {
  stop_ = true;
  // The thread polls the listener, so it must end before the socket is closed; its 100 ms timeouts
  // let it notice the stop flag.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string CuttingProxy::display() const {
  return number_ < 0 ? std::string() : "127.0.0.1:" + std::to_string(number_);
}

// One client at a time: copy both ways until the client has sent enough,
// then close both sockets.
void CuttingProxy::serve() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // XvfbServer turns TCP off, so the server is reached through its Unix socket.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", serverNumber_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      close(server);
      continue;
    }
    size_t sent = 0;
    char buffer[65536];
    while (!stop_) {
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(ends, 2, 100) <= 0) continue;
      // Hang-ups and errors count as well: the read then returns 0 or less and ends the relay.
      if (ends[0].revents != 0) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        sent += static_cast<size_t>(got);
        // Only bytes from the client count, and the chunk that passes the limit is not forwarded.
        // With a limit of 1048576, exactly that many still go through.
        if (sent > cutAfter_) {
          // Set before the sockets close, so the flag is already up when the client sees the
          // break.
          cut_ = true;
          break;
        }
        if (write(server, buffer, static_cast<size_t>(got)) != got) break;
      }
      if (ends[1].revents != 0) {
        const ssize_t got = read(server, buffer, sizeof buffer);
        if (got <= 0 || write(client, buffer, static_cast<size_t>(got)) != got) break;
      }
    }
    close(client);
    close(server);
  }
}

}  // namespace mureval
