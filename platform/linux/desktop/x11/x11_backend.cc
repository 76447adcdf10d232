// Plain X11 window managers: the picture is drawn into the last monitor's
// part of the root window's background pixmap.

// First, so that Xlib's Status macro can go before util/status.h is read.
#include "platform/linux/desktop/x11/x11_connection.h"
#undef Status

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/desktop/checked_desktop.h"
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

// A picture decoded and partly sent by prepareDesktopImage, not shown yet.
struct PreparedPicture {
  PreparedPicture(X11Connection* connection, const Screen& screen, std::size_t size)
      : screen(screen), size(size), upload(connection, screen) {}
  Screen screen;
  std::size_t size;  // of the data it was decoded from
  BandUpload upload;
  Result<RgbImage> decoded = Status::Error("not decoded");
};

// True when `path` names a file of `size` bytes.
bool hasSize(const std::string& path, std::size_t size) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == size;
}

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

  // Decodes the picture and sends it into a new pixmap, which only
  // setDesktopImageURL shows. Nothing is readied without a server.
  void prepareDesktopImage(const Bytes& data, const std::optional<Screen>& screen,
                           const DesktopImageOptions&) override {
    prepared_.reset();
    if (screen->width <= 0 || screen->height <= 0) return;
    X11Connection* connection = this->connection();
    if (connection == nullptr) return;
    prepared_ = std::make_unique<PreparedPicture>(connection, *screen, data.size());
    prepared_->decoded =
        decodeImageData(data, screen->width, screen->height, &prepared_->upload);
  }

  // Draws the picture filling `screen` (always given, see makeDesktopBackend).
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    if (screen->width <= 0 || screen->height <= 0) {
      return Status::Error("no screen to set the picture on");
    }
    const Status shown = show(url, *screen);
    // A shown picture belongs to the connection that made it and stays when
    // it closes; a later call opens its own, so as not to end it.
    connection_.reset();
    return shown;
  }

 private:
  // The service's one connection, opened at the first need; null when the
  // server cannot be reached (tried again at the next call).
  X11Connection* connection() {
    if (connection_ && connection_->lost()) {
      prepared_.reset();  // its upload is on that connection
      connection_.reset();
    }
    if (!connection_) connection_ = X11Connection::open(displayName_);
    return connection_.get();
  }

  Status show(const FileURL& url, const Screen& screen) {
    if (std::unique_ptr<PreparedPicture> prepared = takePrepared(url, screen)) {
      if (!prepared->decoded.ok()) return prepared->decoded.status();
      return prepared->upload.finish(std::move(*prepared->decoded));
    }
    // The server gets each band of the picture as it is decoded; a picture
    // that cannot be decoded fails as such whether the server answers or not.
    X11Connection* connection = this->connection();
    BandUpload upload(connection, screen);
    Result<RgbImage> decoded = decodeImageFile(url.path, screen.width, screen.height, &upload);
    if (!decoded.ok()) return decoded.status();
    if (connection == nullptr) {
      return Status::Error("cannot open the X display \"" + displayName_ + "\"");
    }
    return upload.finish(std::move(*decoded));
  }

  // The prepared picture when it is the one for this call on a live
  // connection; otherwise it is dropped, unshown.
  std::unique_ptr<PreparedPicture> takePrepared(const FileURL& url, const Screen& screen) {
    std::unique_ptr<PreparedPicture> prepared = std::move(prepared_);
    if (prepared && prepared->screen == screen && connection_ && !connection_->lost() &&
        hasSize(url.path, prepared->size)) {
      return prepared;
    }
    return nullptr;
  }

  std::string displayName_;
  std::unique_ptr<X11Connection> connection_;
  std::unique_ptr<PreparedPicture> prepared_;  // dropped before the connection it uses
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeX11Backend(const EnvironmentLookup& env) {
  return std::make_unique<X11Desktop>(env("DISPLAY").value_or(""));
}

std::unique_ptr<DesktopPictureService> makeCheckedX11Desktop(const EnvironmentLookup& env) {
  return makeCheckedDesktop(makeX11Backend(env), WithoutScreen::kRefuse);
}

}  // namespace mureval
