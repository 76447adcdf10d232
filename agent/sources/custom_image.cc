#include "agent/sources/sources.h"

namespace mureval {

SourceResult resolveCustomImage(PlatformServices& platform, const SourceEntry& self,
                                const std::string& customUrl) {
  // The text is handed on as it is, the empty text too: whether it leads to
  // an image shows only at the image download.
  SourceResult result;
  result.imageUrl = customUrl;
  result.fileName = timestampedName(platform, self.fileNameBase);
  result.needsExtension = true;
  return result;
}

}  // namespace mureval
