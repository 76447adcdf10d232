#include "platform/linux/desktop/checked_desktop.h"

#include <sys/stat.h>

#include <utility>

#include "platform/linux/image/image_decoder.h"

namespace mureval {

namespace {

// The one fit every backend makes: proportional scaling that fills the screen.
bool fillsTheScreen(const DesktopImageOptions& options) {
  return options.allowClipping && options.scaling == 3;
}

// Checked here because some desktops take a missing file without a word
// (sway, GSettings) and others only fail later, in their own terms.
Status isPictureFile(const FileURL& url) {
  struct stat info {};
  if (stat(url.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Status::Error("no picture file at " + url.path);
  }
  return Status::Ok();
}

// A pending picture whose show() fails with `error` and reaches no backend.
class RefusedPicture final : public PendingPicture {
 public:
  explicit RefusedPicture(Status error) : error_(std::move(error)) {}
  Status show(const FileURL&) override { return error_; }

 private:
  Status error_;
};

// The inner backend's pending picture, shown only once its file is there.
class CheckedPicture final : public PendingPicture {
 public:
  explicit CheckedPicture(std::unique_ptr<PendingPicture> inner) : inner_(std::move(inner)) {}
  Status show(const FileURL& url) override {
    if (Status file = isPictureFile(url); !file.ok()) return file;
    return inner_->show(url);
  }

 private:
  std::unique_ptr<PendingPicture> inner_;
};

class CheckedDesktop final : public DesktopPictureService {
 public:
  CheckedDesktop(std::unique_ptr<DesktopPictureService> inner, WithoutScreen withoutScreen,
                 PictureCheck check)
      : inner_(std::move(inner)), withoutScreen_(withoutScreen), check_(check) {}

  std::vector<Screen> screens() override { return inner_->screens(); }
  DesktopReadiness readiness() override { return inner_->readiness(); }

  Result<std::unique_ptr<PendingPicture>> prepare(const Bytes& data,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) override {
    if (check_ == PictureCheck::kCheckFirst) {
      if (Status decodes = checkImageData(data); !decodes.ok()) return decodes;
    }
    if (Status call = callPreconditions(screen, options); !call.ok()) {
      return std::unique_ptr<PendingPicture>(std::make_unique<RefusedPicture>(std::move(call)));
    }
    Result<std::unique_ptr<PendingPicture>> inner = inner_->prepare(data, screen, options);
    if (!inner.ok()) return inner.status();
    return std::unique_ptr<PendingPicture>(
        std::make_unique<CheckedPicture>(std::move(inner.value())));
  }

  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions& options) override {
    if (!fillsTheScreen(options)) return unsupportedFit();
    if (Status file = isPictureFile(url); !file.ok()) return file;
    if (Status call = callPreconditions(screen, options); !call.ok()) return call;
    if (check_ == PictureCheck::kCheckFirst) {
      if (Status decodes = checkImageFile(url.path); !decodes.ok()) return decodes;
    }
    return inner_->setDesktopImageURL(url, screen, options);
  }

 private:
  static Status unsupportedFit() {
    return Status::Error("only proportional scaling that fills the screen is supported");
  }

  // What a call needs besides its picture: the fit, and a screen unless the
  // backend chooses.
  Status callPreconditions(const std::optional<Screen>& screen,
                           const DesktopImageOptions& options) const {
    if (!fillsTheScreen(options)) return unsupportedFit();
    if (!screen && withoutScreen_ == WithoutScreen::kRefuse) {
      return Status::Error("no screen to set the picture on");
    }
    return Status::Ok();
  }

  std::unique_ptr<DesktopPictureService> inner_;
  WithoutScreen withoutScreen_;
  PictureCheck check_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeCheckedDesktop(
    std::unique_ptr<DesktopPictureService> inner, WithoutScreen withoutScreen,
    PictureCheck check) {
  return std::make_unique<CheckedDesktop>(std::move(inner), withoutScreen, check);
}

}  // namespace mureval
