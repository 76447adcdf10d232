#include "platform/linux/http_client.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "util/version.h"

namespace mureval {

namespace {

void initialiseCurlOnce() {
  // A function-local static runs exactly once, also with several threads.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

const std::string& userAgent() {
  static const std::string agent = std::string("mureval/") + kMurevalVersion;
  return agent;
}

// The state of one transfer, shared with the write callback.
struct Transfer {
  CURL* curl = nullptr;
  std::size_t maxBody = 0;
  Bytes body;
  bool started = false;
  bool tooLarge = false;
  std::uint64_t announced = 0;           // the announced length, 0 when unknown
  TransferObserver* observer = nullptr;  // told of the body's first bytes too
};

// Asks for transparent huge pages under the buffer, so a large body is
// faulted in a few hundred steps rather than one per 4 KiB page. Only advice:
// a kernel that declines it leaves the buffer as it was.
void adviseHugePages(Bytes& body) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(body.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + body.capacity()) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::size_t firstBodyCapacity(std::uint64_t announced, std::size_t limit) {
  if (announced > limit / 2) return limit;
  return static_cast<std::size_t>(announced);
}

std::size_t grownBodyCapacity(std::size_t capacity, std::size_t needed, std::size_t limit) {
  const std::size_t doubled = std::max<std::size_t>(capacity * 2, std::size_t{64} * 1024);
  const std::size_t next = std::max(needed, doubled);
  return next > limit / 2 ? limit : next;
}

namespace {

// Reserves the announced length once, then grows the buffer without ever
// going past the limit, so memory stays bounded by it.
void makeRoom(Transfer& transfer, std::size_t extra) {
  Bytes& body = transfer.body;
  if (!transfer.started) {
    transfer.started = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > 0) {
      transfer.announced = static_cast<std::uint64_t>(announced);
      body.reserve(firstBodyCapacity(transfer.announced, transfer.maxBody));
      adviseHugePages(body);
    }
  }
  const std::size_t needed = body.size() + extra;
  if (needed <= body.capacity()) return;
  body.reserve(grownBodyCapacity(body.capacity(), needed, transfer.maxBody));
  adviseHugePages(body);
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > transfer.maxBody - transfer.body.size()) {
    transfer.tooLarge = true;
    return 0;  // anything but `length` makes libcurl abort the transfer
  }
  const bool first = !transfer.started;
  makeRoom(transfer, length);
  // Bytes of the buffer's own type, so the copy is one memmove.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  transfer.body.insert(transfer.body.end(), bytes, bytes + length);
  // The first bytes are told at once: libcurl's own reports of a body that
  // arrives quickly may come only once all of it is in.
  if (first && transfer.observer != nullptr) {
    transfer.observer->transferAdvanced(transfer.body.size(), transfer.announced);
  }
  return length;
}

// libcurl's progress callback: passes the download's counts on, never aborts.
int reportProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t,
                   curl_off_t) {
  auto& observer = *static_cast<TransferObserver*>(user);
  observer.transferAdvanced(received > 0 ? static_cast<std::uint64_t>(received) : 0,
                            expected > 0 ? static_cast<std::uint64_t>(expected) : 0);
  return 0;
}

// Turns libcurl's progress reports on, for `observer` alone.
void observe(CURL* curl, TransferObserver* observer) {
  if (observer == nullptr) return;
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, observer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

Fetched noData(std::string message, long status = 0) {
  return Fetched{Status::Error(std::move(message)), status};
}

constexpr long kReceiveBufferBytes = 512L * 1024;

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

void configure(CURL* curl, const HttpLimits& limits, Transfer& transfer, char* errorBuffer) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent().c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.attemptSeconds);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The curl tool's variable for another CA file; libcurl itself ignores it.
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
  }
  // Larger reads than the 16 KiB default: fewer system calls and callbacks per body.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

}  // namespace

CurlHttpClient::CurlHttpClient(HttpLimits limits) : limits_(limits) { initialiseCurlOnce(); }

bool CurlHttpClient::isFetchableUrl(std::string_view url) {
  if (url.empty()) return false;
  // Blanks, CR, LF and NUL never reach libcurl, so no text can add a header.
  for (const unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return false;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const std::string_view name = scheme;
  const bool web = name == "http" || name == "https";
  curl_free(scheme);
  return web;
}

Fetched CurlHttpClient::fetch(const std::optional<std::string>& url,
                              TransferObserver* observer) const {
  if (!url) return noData("no URL");
  if (!isFetchableUrl(*url)) return noData("not an http or https URL");
  CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return noData("cannot start a transfer");
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.maxBody = limits_.maxBodyBytes;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  configure(curl.get(), limits_, transfer, errorBuffer);
  observe(curl.get(), observer);
  transfer.observer = observer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url->c_str());

  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (transfer.tooLarge) return noData("body longer than the limit", status);
  if (code != CURLE_OK) {
    return noData(*errorBuffer ? errorBuffer : curl_easy_strerror(code), status);
  }
  if (status >= 400) return noData("HTTP status " + std::to_string(status), status);
  return Fetched{std::move(transfer.body), status};
}

}  // namespace mureval
