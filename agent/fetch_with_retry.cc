#include "agent/fetch_with_retry.h"

#include <utility>

#include "agent/terminal_progress.h"

namespace mureval {

namespace {

// One attempt; a document is fetched under its own, smaller limit. With
// `display`, a download that lasts shows its progress, and `arrivals` (may be
// null) is told how the body comes in.
Fetched fetchOnce(PlatformServices& platform, const std::optional<std::string>& url,
                  bool document, bool display, TransferObserver* arrivals) {
  if (document) return platform.fetchDocumentURL(url);
  if (!display) {
    return arrivals != nullptr ? platform.fetchURLReportingProgress(url, *arrivals)
                               : platform.fetchURL(url);
  }
  DownloadDisplay shown(platform, arrivals);
  Fetched fetched = platform.fetchURLReportingProgress(url, shown);
  shown.finish();
  return fetched;
}

// Both forms run this: a first attempt, then, while there is no data, up to
// retryCount repeats, each followed by a wait of retryInterval seconds (also
// the repeat that brings the data). Only the data decides whether to repeat;
// the error kept is that of the last attempt. An empty body is data. At a
// terminal each attempt is reported, and for an `image` its progress; a
// document is fetched under the document limit.
Result<Bytes> fetchRepeatedly(PlatformServices& platform, const std::optional<std::string>& url,
                              const RetryPolicy& policy, bool image, TransferObserver* arrivals) {
  AttemptReport report(platform, url, policy);
  const bool display = image && showsTerminalProgress(platform);
  Fetched attempt = fetchOnce(platform, url, !image, display, arrivals);
  report.attemptDone(0, attempt.body.status());
  for (std::int32_t repeats = 0;
       !attempt.body.ok() && policy.retryWhenNetworkDown && repeats < policy.retryCount;
       ++repeats) {
    attempt = fetchOnce(platform, url, !image, display, arrivals);
    report.attemptDone(repeats + 1, attempt.body.status());
    platform.sleepForSeconds(static_cast<double>(policy.retryInterval));
  }
  return std::move(attempt.body);
}

}  // namespace

Result<Bytes> fetchWithRetry(PlatformServices& platform, const std::optional<std::string>& url,
                             const RetryPolicy& policy) {
  return fetchRepeatedly(platform, url, policy, false, nullptr);
}

std::optional<Bytes> fetchImageWithRetry(PlatformServices& platform,
                                         const std::optional<std::string>& url,
                                         const RetryPolicy& policy,
                                         TransferObserver* arrivals) {
  Result<Bytes> fetched = fetchRepeatedly(platform, url, policy, true, arrivals);
  if (!fetched.ok()) return std::nullopt;
  return std::move(fetched).value();
}

}  // namespace mureval
