#include "agent/fetch_with_retry.h"

#include <utility>

namespace mureval {

// Both forms run this: a first attempt, then, while there is no data, up to
// retryCount repeats, each followed by a wait of retryInterval seconds (also
// the repeat that brings the data). Only the data decides whether to repeat;
// the error kept is that of the last attempt. An empty body is data.
Result<Bytes> fetchWithRetry(PlatformServices& platform, const std::optional<std::string>& url,
                             const RetryPolicy& policy) {
  Fetched attempt = platform.fetchURL(url);
  for (std::int32_t repeats = 0;
       !attempt.body.ok() && policy.retryWhenNetworkDown && repeats < policy.retryCount;
       ++repeats) {
    attempt = platform.fetchURL(url);
    platform.sleepForSeconds(static_cast<double>(policy.retryInterval));
  }
  return std::move(attempt.body);
}

std::optional<Bytes> fetchImageWithRetry(PlatformServices& platform,
                                         const std::optional<std::string>& url,
                                         const RetryPolicy& policy) {
  Result<Bytes> fetched = fetchWithRetry(platform, url, policy);
  if (!fetched.ok()) return std::nullopt;
  return std::move(fetched).value();
}

}  // namespace mureval
