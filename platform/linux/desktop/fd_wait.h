#pragma once

#include <chrono>

namespace mureval {

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or `deadline`
// passes, through signals. False on the time-out or a failed poll; an error
// on the descriptor itself counts as ready, and shows in the read or write
// that follows.
[[nodiscard]] bool waitForDescriptor(int fd, short events,
                                     std::chrono::steady_clock::time_point deadline);

}  // namespace mureval
