#include "platform/linux/desktop/checked_desktop.h"

#include <sys/stat.h>

#include <utility>

namespace mureval {

namespace {

// The one fit every backend makes: proportional scaling that fills the screen.
bool fillsTheScreen(const DesktopImageOptions& options) {
  return options.allowClipping && options.scaling == 3;
}

class CheckedDesktop final : public DesktopPictureService {
 public:
  CheckedDesktop(std::unique_ptr<DesktopPictureService> inner, WithoutScreen withoutScreen)
      : inner_(std::move(inner)), withoutScreen_(withoutScreen) {}

  std::vector<Screen> screens() override { return inner_->screens(); }
  DesktopReadiness readiness() override { return inner_->readiness(); }

  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions& options) override {
    if (!fillsTheScreen(options)) {
      return Status::Error("only proportional scaling that fills the screen is supported");
    }
    // Checked here because some desktops take a missing file without a word
    // (sway, GSettings) and others only fail later, in their own terms.
    struct stat info {};
    if (stat(url.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return Status::Error("no picture file at " + url.path);
    }
    if (!screen && withoutScreen_ == WithoutScreen::kRefuse) {
      return Status::Error("no screen to set the picture on");
    }
    return inner_->setDesktopImageURL(url, screen, options);
  }

  // Only what setDesktopImageURL would go on with; the file is not there yet.
  void prepareDesktopImage(const Bytes& data, const std::optional<Screen>& screen,
                           const DesktopImageOptions& options) override {
    if (!fillsTheScreen(options) || (!screen && withoutScreen_ == WithoutScreen::kRefuse)) return;
    inner_->prepareDesktopImage(data, screen, options);
  }

 private:
  std::unique_ptr<DesktopPictureService> inner_;
  WithoutScreen withoutScreen_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeCheckedDesktop(
    std::unique_ptr<DesktopPictureService> inner, WithoutScreen withoutScreen) {
  return std::make_unique<CheckedDesktop>(std::move(inner), withoutScreen);
}

}  // namespace mureval
