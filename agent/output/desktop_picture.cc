#include <condition_variable>
#include <mutex>

#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "shared/zr_logger.h"
#include "util/path.h"

namespace mureval {

namespace {

// Proportional scaling that may clip, so the picture covers the whole screen.
constexpr DesktopImageOptions kCoverOptions{true, 3};

constexpr const char* kDesktopPictureFailed = "Error setting wallpaper (%@) to %@";

}  // namespace

DesktopTarget chooseDesktopTarget(PlatformServices& platform) {
  // The backend is chosen once, here, from the session's environment.
  DesktopTarget target{platform.desktopPictureService(), std::nullopt};
  // The last-listed screen; with no screens the call is still made, without one.
  const std::vector<Screen> screens = target.service->screens();
  if (!screens.empty()) target.screen = screens.back();
  return target;
}

// What the run and its helper share. The helper keeps it alive after a run
// that dropped it, so that it can finish on its own.
struct DesktopStepAhead::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool handedOver = false;        // the run has said whether a picture comes
  const Bytes* image = nullptr;   // the picture, when one came
  bool done = false;              // the helper has finished
  PreparedPicture prepared;
};

DesktopStepAhead::DesktopStepAhead(PlatformServices& platform)
    : platform_(platform), shared_(std::make_shared<Shared>()) {}

DesktopStepAhead::~DesktopStepAhead() {
  if (!helper_.joinable()) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->handedOver = true;  // no picture: nothing more is readied
  }
  shared_->changed.notify_all();
  // Not waited for: a module load or a connection under way ends by itself,
  // and the helper then drops the backend it chose.
  helper_.detach();
}

void DesktopStepAhead::start() {
  helper_ = std::thread([shared = shared_, &platform = platform_] {
    DesktopTarget target = chooseDesktopTarget(platform);
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->handedOver; });
    const Bytes* image = shared->image;
    lock.unlock();
    Result<std::unique_ptr<PendingPicture>> pending = Status::Error("no picture");
    if (image != nullptr) pending = target.service->prepare(*image, target.screen, kCoverOptions);
    lock.lock();
    shared->prepared = PreparedPicture{std::move(target), std::move(pending)};
    shared->done = true;
    shared->changed.notify_all();
  });
}

void DesktopStepAhead::transferAdvanced(std::uint64_t received, std::uint64_t) {
  if (received > 0 && !helper_.joinable()) start();
}

void DesktopStepAhead::pictureDownloaded(const Bytes& image) {
  if (!helper_.joinable()) start();
  const std::lock_guard lock(shared_->mutex);
  shared_->image = &image;
  shared_->handedOver = true;
  shared_->changed.notify_all();
}

PreparedPicture DesktopStepAhead::prepared() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->done; });
  lock.unlock();
  helper_.join();
  return std::move(shared_->prepared);
}

void logDesktopPictureFailed(PlatformServices& platform, const std::string& imagePath,
                             const std::string& sourceName) {
  // The service's own message is never logged.
  ZRErrFileLog(platform, errorLogFileName, kDesktopPictureFailed, sourceName, imagePath);
}

namespace {

// The closing entry: success, or the error entry when `shown` is not ok.
bool logOutcome(PlatformServices& platform, const Status& shown, const std::string& imagePath,
                const std::string& sourceName) {
  if (!shown.ok()) {
    logDesktopPictureFailed(platform, imagePath, sourceName);
    return false;
  }
  ZRFileLog(platform, logFileName, "Downloaded and updated wallpaper (%@): %@", sourceName,
            imagePath);
  return true;
}

}  // namespace

bool applyDesktopPicture(PlatformServices& platform, PendingPicture& pending,
                         const std::string& imagePath, const std::string& sourceName) {
  // The error value alone decides.
  const Status shown = pending.show(fileURLWithPath(imagePath));
  return logOutcome(platform, shown, imagePath, sourceName);
}

bool applyDesktopPicture(PlatformServices& platform, const std::string& imagePath,
                         const std::string& sourceName) {
  DesktopTarget target = chooseDesktopTarget(platform);
  const Status shown =
      target.service->setDesktopImageURL(fileURLWithPath(imagePath), target.screen, kCoverOptions);
  return logOutcome(platform, shown, imagePath, sourceName);
}

}  // namespace mureval
