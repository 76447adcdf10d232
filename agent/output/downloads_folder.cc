#include <array>
#include <string_view>

#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "util/path.h"
#include "shared/zr_logger.h"

namespace mureval {

namespace {

// Exactly the three suffixes the Reddit source accepts, case-sensitive ("e.JPG"
// stays). A ".tiff" that the image step stored is not among them and stays for
// good: the clean-up removes only what it has always removed.
constexpr std::array<std::string_view, 3> kOldWallpaperSuffixes{".jpg", ".png", ".gif"};

}  // namespace

bool isOldWallpaperName(std::string_view name) {
  for (const std::string_view suffix : kOldWallpaperSuffixes) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

void deleteOldWallpapers(PlatformServices& platform, const std::string& folder) {
  const Result<std::vector<std::string>> names = platform.contentsOfDirectoryAtPath(folder);
  if (!names.ok()) return;  // missing or unreadable: nothing to clean up
  for (const std::string& name : *names) {
    const std::string entryPath = appendingPathComponent(folder, name);
    // Subfolders are never looked into or removed, whatever their name.
    if (platform.itemAtPath(entryPath).isDirectory) continue;
    if (!isOldWallpaperName(name)) continue;
    // The status is ignored: a file that cannot be removed simply stays, and
    // the clean-up goes on with the next name. The removal takes one file or
    // link only, so an entry swapped for a folder since it was looked at stays.
    static_cast<void>(platform.removeItemAtPath(entryPath));
  }
}

bool ensureDownloadsDirectory(PlatformServices& platform, const std::string& folder) {
  // Anything at the path counts, a plain file too; the image write then fails.
  if (platform.fileExistsAtPath(folder)) return true;
  const FolderAttributes attributes{0744, platform.userName()};
  // The error alone decides; its text is never logged.
  if (platform.createDirectoryAtPath(folder, attributes).ok()) return true;
  ZRErrFileLog(platform, errorLogFileName, kFolderCreationFailed, folder);
  return false;
}

}  // namespace mureval
