#include "agent/log_destinations.h"
#include "agent/sources/document_readers.h"
#include "agent/sources/source_catalogue.h"
#include "agent/sources/sources.h"
#include "shared/zr_logger.h"

namespace mureval {

std::optional<SourceResult> resolveBingImage(PlatformServices& platform, const SourceEntry& bing,
                                             const RetryPolicy& policy) {
  // The document comes over HTTPS, the image over plain HTTP from the same host.
  const Result<std::string> body =
      fetchSourceDocument(platform, bing.documentUrl(platform, {}), policy, bing.downloadFailed);
  if (!body.ok()) return std::nullopt;
  // A body that is not JSON and a document of any other shape than
  // {"images": [{"url": "<text>"}, ...]} both end with the parse message.
  const auto path = bingImagePath(*body);
  if (!path) {
    ZRErrFileLog(platform, errorLogFileName, bing.parseFailed);
    return std::nullopt;
  }
  SourceResult result;
  result.imageUrl = "http://" + bingHost(platform) + *path;
  result.fileName = timestampedName(platform, bing.fileNameBase);
  result.needsExtension = true;
  return result;
}

}  // namespace mureval
