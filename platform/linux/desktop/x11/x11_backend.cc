// Plain X11 window managers: the picture is drawn into the last monitor's
// part of the root window's background pixmap.

// First, so that Xlib's Status macro can go before util/status.h is read.
#include "platform/linux/desktop/x11/x11_connection.h"
#undef Status

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/x11/x11_root_window.h"
#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_decoder.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

// Rows of the screen's picture sent in one go while the decoder goes on.
constexpr int kBandRows = 64;

// Sends the screen's picture to the server band by band while it is
// decoded, when the decoded picture needs no scaling (only a cut) to cover
// the screen. The connection is used from the first finished band on; a
// picture that needs scaling is sent whole afterwards.
class BandUpload final : public RowListener {
 public:
  BandUpload(X11Connection* connection, const Screen& screen)
      : connection_(connection), screen_(screen) {}

  void rowsFinished(const RgbImage& image, int rows) override {
    if (connection_ == nullptr || (decided_ && !corner_)) return;
    if (!decided_) {
      decided_ = true;
      corner_ = unscaledCoverCorner(image.width, image.height, screen_.width, screen_.height);
      if (!corner_) return;
    }
    const int coverRows = std::min(rows - corner_->second, screen_.height);
    if (coverRows < sent_ + kBandRows && coverRows < screen_.height) return;
    if (!upload_) {
      upload_ = std::make_unique<RootPictureUpload>(*connection_, screen_.x, screen_.y,
                                                    screen_.width, screen_.height);
    }
    upload_->sendRows(image, corner_->first, corner_->second, coverRows);
    sent_ = coverRows;
  }

  // Shows the decoded picture: what was not sent yet, or all of it scaled.
  Status finish(RgbImage decoded) {
    if (corner_ && upload_) return upload_->finish(decoded, corner_->first, corner_->second);
    upload_.reset();
    Result<RgbImage> scaled = scaleToCover(std::move(decoded), screen_.width, screen_.height);
    if (!scaled.ok()) return scaled.status();
    RootPictureUpload whole(*connection_, screen_.x, screen_.y, screen_.width, screen_.height);
    return whole.finish(*scaled, 0, 0);
  }

 private:
  X11Connection* connection_;
  Screen screen_;
  bool decided_ = false;
  std::optional<std::pair<int, int>> corner_;  // of the screen's part in the decoded picture
  int sent_ = 0;
  std::unique_ptr<RootPictureUpload> upload_;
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

  // Draws the picture filling `screen` (always given, see makeDesktopBackend).
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    if (screen->width <= 0 || screen->height <= 0) {
      return Status::Error("no screen to set the picture on");
    }
    // The server gets each band of the picture as it is decoded; a picture
    // that cannot be decoded fails as such whether the server answers or not.
    X11Connection* connection = this->connection();
    BandUpload upload(connection, *screen);
    Result<RgbImage> decoded = decodeImageFile(url.path, screen->width, screen->height, &upload);
    if (!decoded.ok()) return decoded.status();
    if (connection == nullptr) {
      return Status::Error("cannot open the X display \"" + displayName_ + "\"");
    }
    return upload.finish(std::move(*decoded));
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

}  // namespace

std::unique_ptr<DesktopPictureService> makeX11Backend(const EnvironmentLookup& env) {
  return std::make_unique<X11Desktop>(env("DISPLAY").value_or(""));
}

}  // namespace mureval
