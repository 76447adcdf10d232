#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_services.h"

namespace mureval {

// Bounds of one fetch. The agent uses the defaults; tests make them small.
struct HttpLimits {
  long connectTimeoutSeconds = 30;
  // A transfer that moves less than lowSpeedBytesPerSecond on average over
  // this many seconds is cut off, one that stalls among them.
  long stallSeconds = 60;
  // Bodies longer than this, counted after content decoding, are no data;
  // the buffer never grows past it.
  std::size_t maxBodyBytes = std::size_t{512} * 1024 * 1024;
  long lowSpeedBytesPerSecond = 512;
  // The end of every attempt, redirects included, however the data flows.
  long attemptSeconds = 900;
};

// The body buffer's sizes under `limit`. Growing a buffer copies it, holding
// the old and the new one at once, so a buffer of more than half the limit is
// never grown: past half, the next size is the limit itself (memory the
// kernel backs only as bytes arrive). The first is the announced length
// (which for an encoded body is the encoded one).
[[nodiscard]] std::size_t firstBodyCapacity(std::uint64_t announced, std::size_t limit);
// At least `needed` (never more than `limit`), twice `capacity`, at least 64 KiB.
[[nodiscard]] std::size_t grownBodyCapacity(std::size_t capacity, std::size_t needed,
                                            std::size_t limit);

// GETs of http and https URLs with libcurl: the whole body in one buffer, or
// no data and an error. Redirects are followed (up to 10, http and https
// only), certificates are verified (CURL_CA_BUNDLE names another CA file),
// proxies come from the usual environment variables, and a response with a
// status of 400 or more is no data.
class CurlHttpClient {
 public:
  explicit CurlHttpClient(HttpLimits limits = {});

  // `observer`, when given, is told how the transfer advances (libcurl's
  // progress callback); it never changes the outcome.
  [[nodiscard]] Fetched fetch(const std::optional<std::string>& url,
                              TransferObserver* observer = nullptr) const;

  // True when `url` is a text libcurl may be given: not empty, no blanks or
  // control bytes, and an absolute http or https URL.
  [[nodiscard]] static bool isFetchableUrl(std::string_view url);

 private:
  HttpLimits limits_;
};

}  // namespace mureval
