#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "util/file_url.h"
#include "shared/zr_logger.h"

namespace mureval {

bool applyDesktopPicture(PlatformServices& platform, const std::string& imagePath,
                         const std::string& sourceName) {
  // The backend is chosen once, here, from the session's environment.
  const std::unique_ptr<DesktopPictureService> desktop = platform.desktopPictureService();
  const FileURL url = fileURLWithPath(imagePath);
  // Proportional scaling that may clip, so the picture covers the whole screen.
  const DesktopImageOptions options{true, 3};
  // The last-listed screen; with no screens the call is still made, without one.
  const std::vector<Screen> screens = desktop->screens();
  std::optional<Screen> target;
  if (!screens.empty()) target = screens.back();

  // The error value alone decides; the service's own message is never logged.
  if (!desktop->setDesktopImageURL(url, target, options).ok()) {
    ZRErrFileLog(platform, errorLogFileName, "Error setting wallpaper (%@) to %@", sourceName,
                 imagePath);
    return false;
  }
  ZRFileLog(platform, logFileName, "Downloaded and updated wallpaper (%@): %@", sourceName,
            imagePath);
  return true;
}

}  // namespace mureval
