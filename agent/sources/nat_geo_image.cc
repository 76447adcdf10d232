#include "agent/log_destinations.h"
#include "agent/sources/document_readers.h"
#include "agent/sources/hosts.h"
#include "agent/sources/sources.h"
#include "shared/zr_logger.h"

namespace mureval {

std::optional<SourceResult> resolveNatGeoImage(PlatformServices& platform,
                                               const RetryPolicy& policy) {
  const DocumentFetch fetch = fetchWithRetry(platform, natGeoDocumentUrl(platform), policy);
  if (!fetch.data || fetch.error) {
    ZRErrFileLog(platform, errorLogFileName,
                 "Error: could not download National Geo webpage to fetch image URL");
    return std::nullopt;
  }
  // A page without the tag, an empty body and a body that is not UTF-8 all
  // leave imageUrl absent; that is no failure of this source.
  const Bytes& body = *fetch.data;
  SourceResult result;
  result.imageUrl = ogImageAddress({reinterpret_cast<const char*>(body.data()), body.size()});
  result.fileName = timestampedName(platform, "nat_geo");
  result.needsExtension = true;
  return result;
}

}  // namespace mureval
