#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/status.h"

namespace mureval {

// Message types of sway's i3-compatible IPC.
inline constexpr uint32_t kSwayRunCommand = 0;
inline constexpr uint32_t kSwayGetOutputs = 3;

// One connection to sway's IPC socket; closed when destroyed. Each message is
// "i3-ipc", the payload length and the type (both u32 in the machine's byte
// order), then the payload; the reply has the same form and type.
class SwayIpc {
 public:
  // Connects to the socket at `socketPath`, or says why it cannot. Each
  // later request, its message sent and its whole reply read, takes at most
  // `timeout`, however slowly the other side answers.
  static Result<std::unique_ptr<SwayIpc>> connect(const std::string& socketPath,
                                                  std::chrono::milliseconds timeout);
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // Sends one message and returns the payload of its reply; nullopt when the
  // socket failed or timed out, or the reply was malformed or of another type.
  [[nodiscard]] std::optional<std::string> request(uint32_t type, std::string_view payload);

 private:
  using Clock = std::chrono::steady_clock;
  SwayIpc(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
  bool sendAll(const char* data, size_t size, Clock::time_point deadline);
  bool receiveAll(char* data, size_t size, Clock::time_point deadline);

  int fd_;
  std::chrono::milliseconds timeout_;
};

}  // namespace mureval
