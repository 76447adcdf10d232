#include "agent/fetch_with_retry.h"

#include <utility>

namespace mureval {

// Both forms run this: a first attempt, then, while there is no data, up to
// retryCount repeats, each followed by a wait of retryInterval seconds (also
// the repeat that brings the data). Only the data decides whether to repeat;
// the error kept is that of the last attempt. An empty body is data.
DocumentFetch fetchWithRetry(PlatformServices& platform, const std::optional<std::string>& url,
                             const RetryPolicy& policy) {
  FetchResult attempt = platform.fetchURL(url);
  for (std::int32_t repeats = 0;
       !attempt.data && policy.retryWhenNetworkDown && repeats < policy.retryCount; ++repeats) {
    attempt = platform.fetchURL(url);
    platform.sleepForSeconds(static_cast<double>(policy.retryInterval));
  }
  return {std::move(attempt.data), std::move(attempt.error)};
}

std::optional<Bytes> fetchImageWithRetry(PlatformServices& platform,
                                         const std::optional<std::string>& url,
                                         const RetryPolicy& policy) {
  return fetchWithRetry(platform, url, policy).data;
}

}  // namespace mureval
