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

// The outcome of the document form: the data of the last attempt and its error.
struct DocumentFetch {
  std::optional<Bytes> data;
  std::optional<PlatformError> error;
};

// Document form: a first attempt, then repeats while no data came back, each
// repeat followed by a wait of retryInterval seconds. Never fails itself; the
// caller counts the fetch as failed when there is no data or there is an error.
[[nodiscard]] DocumentFetch fetchWithRetry(PlatformServices& platform,
                                           const std::optional<std::string>& url,
                                           const RetryPolicy& policy);

// Image form: the same attempts and waits, the data alone (absent: failed).
[[nodiscard]] std::optional<Bytes> fetchImageWithRetry(PlatformServices& platform,
                                                       const std::optional<std::string>& url,
                                                       const RetryPolicy& policy);

}  // namespace mureval
