#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform_services.h"

namespace mureval {

// How a run repeats fetches that brought no data.
struct RetryPolicy {
  bool retryWhenNetworkDown = true;
  std::int32_t retryCount = 10;     // largest number of repeats after the first attempt
  std::int32_t retryInterval = 30;  // whole seconds waited after each repeat
};

// Document form: a first attempt, then repeats while no data came back, each
// repeat followed by a wait of retryInterval seconds. Never fails itself: it
// returns the data of the last attempt, or no data with that attempt's error,
// and the caller counts the fetch as failed when it is not ok. At a terminal
// (see terminal_progress.h) each failed attempt and the wait after it is told
// on standard error.
[[nodiscard]] Result<Bytes> fetchWithRetry(PlatformServices& platform,
                                           const std::optional<std::string>& url,
                                           const RetryPolicy& policy);

// Image form: the same attempts and waits, the data alone (absent: failed;
// no error is collected). At a terminal a download that lasts shows its
// progress. `arrivals`, when given, is told how each attempt's body comes in.
[[nodiscard]] std::optional<Bytes> fetchImageWithRetry(PlatformServices& platform,
                                                       const std::optional<std::string>& url,
                                                       const RetryPolicy& policy,
                                                       TransferObserver* arrivals = nullptr);

}  // namespace mureval
