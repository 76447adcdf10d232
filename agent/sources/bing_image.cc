#include "agent/log_destinations.h"
#include "agent/sources/document_readers.h"
#include "agent/sources/hosts.h"
#include "agent/sources/sources.h"
#include "shared/zr_logger.h"

namespace mureval {

std::optional<SourceResult> resolveBingImage(PlatformServices& platform,
                                             const RetryPolicy& policy) {
  const std::string host = bingHost(platform);
  // The document comes over HTTPS, the image over plain HTTP from the same host.
  const DocumentFetch fetch = fetchWithRetry(platform, bingDocumentUrl(platform), policy);
  if (!fetch.data || fetch.error) {
    ZRErrFileLog(platform, errorLogFileName,
                 "Error: could not download Bing JSON with Daily Image URL.");
    return std::nullopt;
  }
  // A body that is not JSON and a document of any other shape than
  // {"images": [{"url": "<text>"}, ...]} both end with the parse message.
  const Bytes& body = *fetch.data;
  const auto path =
      bingImagePath({reinterpret_cast<const char*>(body.data()), body.size()});
  if (!path) {
    ZRErrFileLog(platform, errorLogFileName, "Error parsing Bing JSON: empty or melformed data.");
    return std::nullopt;
  }
  SourceResult result;
  result.imageUrl = "http://" + host + *path;
  result.fileName = timestampedName(platform, "bing_daily");
  result.needsExtension = true;
  return result;
}

}  // namespace mureval
