#include "agent/sources/sources.h"

namespace mureval {

SourceKind selectSource(const std::string& wallpaperSource) {
  // Exact comparison: no trimming, no case folding, no normalisation. Bing's
  // own name is not compared: it selects Bing by matching no other.
  for (const SourceEntry& entry : sourceCatalogue()) {
    if (entry.kind != SourceKind::kBing && wallpaperSource == entry.name) return entry.kind;
  }
  return SourceKind::kBing;
}

}  // namespace mureval
