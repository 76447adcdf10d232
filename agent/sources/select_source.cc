#include "agent/sources/sources.h"

namespace mureval {

SourceKind selectSource(const std::string& wallpaperSource) {
  // Exact comparison: no trimming, no case folding, no normalisation.
  if (wallpaperSource == "National Geographic") return SourceKind::kNatGeo;
  if (wallpaperSource == "Reddit") return SourceKind::kReddit;
  if (wallpaperSource == "Other ...") return SourceKind::kCustom;
  return SourceKind::kBing;
}

}  // namespace mureval
