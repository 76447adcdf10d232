#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "shared/zr_logger.h"

namespace mureval {

std::optional<std::string> contentTypeForImageData(const Bytes& data) {
  if (data.empty()) return std::nullopt;  // no first byte to look at
  // Only the first byte is compared, never the rest of a signature.
  switch (data.front()) {
    case 0x47: return "gif";
    case 0x49:  // "II": little-endian TIFF
    case 0x4D:  // "MM": big-endian TIFF
      return "tiff";
    case 0x89: return "png";
    case 0xFF: return "jpg";
    default: return std::nullopt;
  }
}

std::optional<std::string> storeImageFile(PlatformServices& platform, const std::string& folder,
                                          const std::string& fileName, bool needsExtension,
                                          const Bytes& data) {
  // Plain concatenation, no path join: a folder ending in "/" gives "//".
  std::string path = folder + "/" + fileName;
  if (needsExtension) {
    // An unknown first byte, or empty data, has no extension: the file is then
    // stored under the name alone, with no "." appended, rather than failing.
    if (const auto extension = contentTypeForImageData(data)) path += "." + *extension;
  }
  if (!platform.writeToFileAtomically(path, data).ok()) {
    ZRErrFileLog(platform, errorLogFileName, kImageWriteFailed);
    return std::nullopt;
  }
  return path;
}

}  // namespace mureval
