// Plain X11 window managers: the picture is drawn into the last monitor's
// part of the root window's background pixmap.

#include <string>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_decoder.h"
#include "platform/linux/desktop/x11/x11_root_window.h"

namespace mureval {

namespace {

class X11Desktop final : public DesktopPictureService {
 public:
  explicit X11Desktop(std::string displayName) : displayName_(std::move(displayName)) {}

  std::vector<Screen> screens() override {
    return listMonitors(displayName_).value_or(std::vector<Screen>{});
  }

  DesktopReadiness readiness() override {
    if (displayName_.empty()) return {false, {}, "DISPLAY is empty"};
    const auto monitors = listMonitors(displayName_);
    if (!monitors) return {false, {}, "the X display " + displayName_ + " cannot be reached"};
    return readinessFromScreens(*monitors, "X display " + displayName_ + " answers");
  }

  // Draws the picture filling `screen` (always given, see makeDesktopBackend).
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    if (screen->width <= 0 || screen->height <= 0) {
      return Status::Error("no screen to set the picture on");
    }
    // Decoded before connecting, so the server is not kept waiting.
    DecodedImage decoded = decodeImageFile(url.path, screen->width, screen->height);
    if (!decoded.image) return Status::Error(decoded.error);
    auto scaled = scaleToCover(std::move(*decoded.image), screen->width, screen->height);
    if (!scaled) return Status::Error("not enough memory to scale the picture");
    return setRootPicture(displayName_, *scaled, screen->x, screen->y);
  }

 private:
  std::string displayName_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeX11Backend(const EnvironmentLookup& env) {
  return std::make_unique<X11Desktop>(env("DISPLAY").value_or(""));
}

}  // namespace mureval
