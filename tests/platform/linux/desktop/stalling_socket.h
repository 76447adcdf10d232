#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace mureval::desktop_test {

// A unix socket at `path` that accepts connections, reads nothing and never
// answers; with `trickle`, it sends one byte of a sway reply header every
// 100 ms and never the last one.
class StallingSocket {
 public:
  explicit StallingSocket(const std::string& path, bool trickle = false) : trickle_(trickle) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(listener_, 8) == 0;
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~StallingSocket() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool ok() const { return ok_; }

 private:
  void serve() {
    std::vector<int> held;
    for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
      held.push_back(fd);
      for (int i = 0; trickle_ && i < 13 && !stop_; ++i) {
        const char byte = "i3-ipc\4\0\0\0\3\0\0\0"[i];
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    for (const int fd : held) close(fd);
  }

  int listener_ = -1;
  bool ok_ = false;
  bool trickle_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace mureval::desktop_test
