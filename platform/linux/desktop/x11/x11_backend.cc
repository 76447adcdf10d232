// Plain X11 window managers: the picture is drawn into the last monitor's
// part of the root window's background pixmap.

// First, so that Xlib's Status macro can go before util/status.h is read.
#include "platform/linux/desktop/x11/x11_connection.h"
#undef Status

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/desktop/checked_desktop.h"
#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/x11/x11_monitors.h"
#include "platform/linux/desktop/x11/x11_root_picture.h"
#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_decoder.h"

namespace mureval {

namespace {

// Draws the decoded picture filling `screen` into a new root picture and
// shows it: the first request on `connection` that creates or draws anything.
Status showDecoded(X11Connection& connection, RgbImage decoded, const Screen& screen) {
  if (const auto corner =
          unscaledCoverCorner(decoded.width, decoded.height, screen.width, screen.height)) {
    RootPictureUpload upload(connection, screen.x, screen.y, screen.width, screen.height);
    return upload.finish(decoded, corner->first, corner->second);
  }
  Result<RgbImage> scaled = scaleToCover(std::move(decoded), screen.width, screen.height);
  if (!scaled.ok()) return scaled.status();
  return setRootPicture(connection, *scaled, screen.x, screen.y);
}

class X11Desktop;

// A picture decoded for one monitor; its connection is open, and nothing of
// it has reached the server yet.
class X11PendingPicture final : public PendingPicture {
 public:
  X11PendingPicture(X11Desktop& desktop, RgbImage decoded, Screen screen)
      : desktop_(desktop), decoded_(std::move(decoded)), screen_(std::move(screen)) {}
  Status show(const FileURL& url) override;

 private:
  X11Desktop& desktop_;
  RgbImage decoded_;
  Screen screen_;
};

class X11Desktop final : public DesktopPictureService {
 public:
  explicit X11Desktop(std::string displayName) : displayName_(std::move(displayName)) {}

  std::vector<Screen> screens() override {
    X11Connection* connection = this->connection();
    if (connection == nullptr) return {};
    return listMonitors(*connection).value_or(std::vector<Screen>{});
  }

  DesktopReadiness readiness() override {
    if (displayName_.empty()) return {false, {}, "DISPLAY is empty"};
    X11Connection* connection = this->connection();
    const auto monitors =
        connection != nullptr ? listMonitors(*connection) : std::nullopt;
    if (!monitors) return {false, {}, "the X display " + displayName_ + " cannot be reached"};
    return readinessFromScreens(*monitors, "X display " + displayName_ + " answers");
  }

  // Decodes the picture for `screen` (always given, see makeCheckedX11Desktop)
  // and opens the connection; nothing is sent that creates or draws.
  Result<std::unique_ptr<PendingPicture>> prepare(const Bytes& data,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) override {
    if (screen->width <= 0 || screen->height <= 0) {
      return DesktopPictureService::prepare(data, screen, options);  // fails at show
    }
    Result<RgbImage> decoded = decodeImageData(data, screen->width, screen->height);
    if (!decoded.ok()) return decoded.status();
    static_cast<void>(connection());  // opened now; a failure is show()'s
    return std::unique_ptr<PendingPicture>(
        std::make_unique<X11PendingPicture>(*this, std::move(*decoded), *screen));
  }

  // Draws the picture filling `screen` (always given, see makeCheckedX11Desktop).
  // A picture that cannot be decoded fails as such whether the server answers or not.
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    if (screen->width <= 0 || screen->height <= 0) {
      return Status::Error("no screen to set the picture on");
    }
    Result<RgbImage> decoded = decodeImageFile(url.path, screen->width, screen->height);
    if (!decoded.ok()) return decoded.status();
    return show(std::move(*decoded), *screen);
  }

  // Shows a decoded picture on `screen`. A shown picture belongs to the
  // connection that made it and stays when it closes; a later call opens its
  // own, so as not to end it.
  Status show(RgbImage decoded, const Screen& screen) {
    X11Connection* connection = this->connection();
    if (connection == nullptr) {
      return Status::Error("cannot open the X display \"" + displayName_ + "\"");
    }
    const Status shown = showDecoded(*connection, std::move(decoded), screen);
    connection_.reset();
    return shown;
  }

 private:
  // The service's one connection, opened at the first need; null when the
  // server cannot be reached (tried again at the next call).
  X11Connection* connection() {
    if (connection_ && connection_->lost()) connection_.reset();
    if (!connection_) connection_ = X11Connection::open(displayName_);
    return connection_.get();
  }

  std::string displayName_;
  std::unique_ptr<X11Connection> connection_;
};

Status X11PendingPicture::show(const FileURL&) {
  return desktop_.show(std::move(decoded_), screen_);
}

}  // namespace

std::unique_ptr<DesktopPictureService> makeX11Backend(const EnvironmentLookup& env) {
  return std::make_unique<X11Desktop>(env("DISPLAY").value_or(""));
}

std::unique_ptr<DesktopPictureService> makeCheckedX11Desktop(const EnvironmentLookup& env) {
  return makeCheckedDesktop(makeX11Backend(env), WithoutScreen::kRefuse,
                            PictureCheck::kBackendDecodes);
}

}  // namespace mureval
