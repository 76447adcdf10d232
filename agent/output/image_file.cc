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

std::string imagePathFor(const std::string& folder, const std::string& fileName,
                         bool needsExtension, const Bytes& data) {
  // Plain concatenation, no path join: a folder ending in "/" gives "//".
  std::string path = folder + "/" + fileName;
  if (needsExtension) {
    // An unknown first byte, or empty data, has no extension: the file is then
    // stored under the name alone, with no "." appended, rather than failing.
    if (const auto extension = contentTypeForImageData(data)) path += "." + *extension;
  }
  return path;
}

bool storeImageFile(PlatformServices& platform, const std::string& path, const Bytes& data,
                    const std::function<void()>& beforeLink, std::optional<StagedWrite> early) {
  StagedWrite staged = early ? std::move(*early) : platform.stageFileWrite(path, data);
  bool cleanedUp = false;
  if (!staged.file.ok() && staged.outOfSpace && beforeLink) {
    // The old wallpapers may be what fills the disk: they go first, then
    // the write is tried once more.
    beforeLink();
    cleanedUp = true;
    staged = platform.stageFileWrite(path, data);
  }
  if (staged.file.ok()) {
    if (!cleanedUp && beforeLink) beforeLink();
    if (staged.file.value()->commit().ok()) return true;
  }
  ZRErrFileLog(platform, errorLogFileName, kImageWriteFailed);
  return false;
}

std::optional<std::string> storeImageFile(PlatformServices& platform, const std::string& folder,
                                          const std::string& fileName, bool needsExtension,
                                          const Bytes& data) {
  std::string path = imagePathFor(folder, fileName, needsExtension, data);
  if (!storeImageFile(platform, path, data, {}, std::nullopt)) return std::nullopt;
  return path;
}

}  // namespace mureval
