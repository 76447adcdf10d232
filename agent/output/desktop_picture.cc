#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "shared/zr_logger.h"
#include "util/file_url.h"

namespace mureval {

namespace {

// Proportional scaling that may clip, so the picture covers the whole screen.
constexpr DesktopImageOptions kCoverOptions{true, 3};

}  // namespace

DesktopTarget chooseDesktopTarget(PlatformServices& platform) {
  // The backend is chosen once, here, from the session's environment.
  DesktopTarget target{platform.desktopPictureService(), std::nullopt};
  // The last-listed screen; with no screens the call is still made, without one.
  const std::vector<Screen> screens = target.service->screens();
  if (!screens.empty()) target.screen = screens.back();
  return target;
}

DesktopStepAhead::~DesktopStepAhead() {
  if (!handedOver_) picture_.set_value(nullptr);
}

void DesktopStepAhead::start() {
  started_ = true;
  helper_ = std::jthread([this, picture = picture_.get_future()]() mutable {
    target_ = chooseDesktopTarget(platform_);
    if (const Bytes* image = picture.get()) {
      target_.service->prepareDesktopImage(*image, target_.screen, kCoverOptions);
    }
  });
}

void DesktopStepAhead::transferAdvanced(std::uint64_t received, std::uint64_t) {
  if (received > 0 && !started_) start();
}

void DesktopStepAhead::pictureDownloaded(const Bytes* image) {
  if (image != nullptr && !started_) start();
  handedOver_ = true;
  picture_.set_value(image);
}

DesktopTarget DesktopStepAhead::target() {
  if (!started_) return chooseDesktopTarget(platform_);
  helper_.join();
  return std::move(target_);
}

bool applyDesktopPicture(PlatformServices& platform, DesktopTarget& target,
                         const std::string& imagePath, const std::string& sourceName) {
  const FileURL url = fileURLWithPath(imagePath);
  // The error value alone decides; the service's own message is never logged.
  if (!target.service->setDesktopImageURL(url, target.screen, kCoverOptions).ok()) {
    ZRErrFileLog(platform, errorLogFileName, "Error setting wallpaper (%@) to %@", sourceName,
                 imagePath);
    return false;
  }
  ZRFileLog(platform, logFileName, "Downloaded and updated wallpaper (%@): %@", sourceName,
            imagePath);
  return true;
}

bool applyDesktopPicture(PlatformServices& platform, const std::string& imagePath,
                         const std::string& sourceName) {
  DesktopTarget target = chooseDesktopTarget(platform);
  return applyDesktopPicture(platform, target, imagePath, sourceName);
}

}  // namespace mureval
