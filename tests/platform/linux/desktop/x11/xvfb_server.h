#pragma once

// A private X server for the tests, and a connection of the tests' own to
// look at it. Xlib stays inside the .cc: it declares a type named Screen.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mureval {

// Xvfb on a free display, started with -noreset so that monitors, properties
// and retained pixmaps outlive each client. Killed by its PID on destruction.
class XvfbServer {
 public:
  // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH; `extra` goes on its command line.
  explicit XvfbServer(const std::string& screen, const std::vector<std::string>& extra = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  int number() const { return number_; }
  // Runs a program with DISPLAY set to this server; true when it exited 0.
  bool run(const std::vector<std::string>& argv) const;

 private:
  pid_t pid_ = -1;
  int number_ = -1;
  std::string display_;
};

// The tests' own connection to a server.
class XTestClient {
 public:
  // Null when the server cannot be reached.
  static std::unique_ptr<XTestClient> connect(const std::string& display);
  ~XTestClient();

  // The root window's pixel as 0xFFRRGGBB, each channel widened to 8 bits.
  uint32_t rootPixel(int x, int y);
  // The pixmap id a root property holds.
  std::optional<unsigned long> rootProperty(const char* name);
  // Whether the server still knows the pixmap.
  bool pixmapExists(unsigned long pixmap);
  // The number of clients the server keeps, retained ones included.
  int clientCount();
  // Makes a root-sized pixmap of one colour on this connection and names it
  // in _XROOTPMAP_ID (and ESETROOT_PMAP_ID too when asked), as other
  // setters do. Returns its id.
  unsigned long setSolidRootPixmap(uint32_t rgb, bool alsoEsetroot);
  // True while the connection works.
  bool alive();

 private:
  struct State;
  explicit XTestClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Passes an X connection on 127.0.0.1:(6000 + number()) through to a server's
// socket and cuts both sides once the client has sent `cutAfter` bytes: a
// server that goes away in the middle of a conversation.
class CuttingProxy {
 public:
  CuttingProxy(int serverNumber, size_t cutAfter);
  ~CuttingProxy();
  // The display name that reaches the proxy; empty when it could not listen.
  std::string display() const;
  bool cut() const { return cut_; }

 private:
  void serve();
  int serverNumber_;
  size_t cutAfter_;
  int listener_ = -1;
  int number_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

}  // namespace mureval
