#include "agent/sources/document_readers.h"
#include "agent/sources/sources.h"

namespace mureval {

std::optional<SourceResult> resolveNatGeoImage(PlatformServices& platform,
                                               const SourceEntry& natGeo,
                                               const RetryPolicy& policy) {
  const Result<std::string> body = fetchSourceDocument(
      platform, natGeo.documentUrl(platform, {}), policy, natGeo.downloadFailed);
  if (!body.ok()) return std::nullopt;
  // A page without the tag, an empty body and a body that is not UTF-8 all
  // leave imageUrl absent; that is no failure of this source.
  SourceResult result;
  result.imageUrl = ogImageAddress(*body);
  result.fileName = timestampedName(platform, natGeo.fileNameBase);
  result.needsExtension = true;
  return result;
}

}  // namespace mureval
