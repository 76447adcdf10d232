/*
 * Polls one descriptor up to a fixed deadline, working out the time left anew after each
 * interrupting signal.
 */
#include "platform/linux/desktop/fd_wait.h"

#include <poll.h>

#include <cerrno>

namespace mureval {

bool waitForDescriptor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    // Rounded up, so that 0.4 ms left still polls for 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, events, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace mureval
