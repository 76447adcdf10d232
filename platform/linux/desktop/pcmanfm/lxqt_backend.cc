// LXQt: pcmanfm-qt --desktop draws one picture for all screens and takes a
// new one live over the session bus (org.pcmanfm.Application.setWallpaper,
// what its --set-wallpaper command sends). It cannot be told to fill and
// crop that way, and it ignores a photo's orientation tag, so it gets an
// upright picture made for the screens, to be stretched: with its
// PerScreenWallpaper setting, one the size of the last screen, stretched on
// each; without, one of the whole X screen, with each monitor's part filled
// and cropped.

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/fitted_picture.h"
#include "platform/linux/desktop/session_bus.h"
#include "platform/linux/desktop/x11/x11_monitors.h"
#include "platform/linux/posix/environment.h"

namespace mureval {

namespace {

constexpr std::chrono::milliseconds kCallTimeout{10'000};
constexpr char kService[] = "org.pcmanfm.PCManFM";
constexpr BusMethod kSetWallpaper{kService, "/Application", "org.pcmanfm.Application",
                                  "setWallpaper"};
constexpr BusMethod kNameHasOwner{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner"};

// Whether pcmanfm-qt scales the picture for each screen alone: the
// PerScreenWallpaper key of its settings, in the "lxqt" profile that an
// LXQt session starts it with, else the default one.
bool perScreenWallpaper(const EnvironmentLookup& env) {
  const std::optional<std::string> config = xdgConfigFolder(env);
  if (!config) return false;
  for (const char* profile : {"lxqt", "default"}) {
    std::ifstream settings(*config + "/pcmanfm-qt/" + profile + "/settings.conf");
    if (!settings) continue;
    bool inDesktop = false;
    for (std::string line; std::getline(settings, line);) {
      if (line.starts_with('[')) inDesktop = line.starts_with("[Desktop]");
      if (inDesktop && line.starts_with("PerScreenWallpaper=")) return line.ends_with("=true");
    }
    return false;
  }
  return false;
}

class LxqtDesktop final : public DesktopPictureService {
 public:
  LxqtDesktop(const EnvironmentLookup& env, std::string busAddress)
      : env_(env), display_(env("DISPLAY").value_or("")), busAddress_(std::move(busAddress)) {}

  std::vector<Screen> screens() override {
    return listMonitors(display_).value_or(std::vector<Screen>{});
  }

  DesktopReadiness readiness() override {
    const auto monitors = listMonitors(display_);
    if (!monitors) return {false, {}, "the X display \"" + display_ + "\" cannot be reached"};
    if (Status running = pcmanfmRuns(); !running.ok()) return {false, {}, running.message()};
    return readinessFromScreens(*monitors, "pcmanfm-qt answers on the session bus");
  }

  // Where the picture goes: the canvas pcmanfm-qt stretches over the screens
  // (the one screen's size with a picture per screen, else the bounding box
  // of all of them) and the areas of it the picture fills.
  struct Canvas {
    std::vector<Screen> areas;
    int width = 0, height = 0;
  };
  Result<Canvas> canvasFor(const std::optional<Screen>& screen) {
    Canvas canvas{screens()};
    if (canvas.areas.empty()) return Status::Error("the X display lists no screen");
    if (perScreenWallpaper(env_)) {
      const Screen& last = screen ? *screen : canvas.areas.back();
      canvas.areas = {{last.name, 0, 0, last.width, last.height}};
      canvas.width = last.width;
      canvas.height = last.height;
    } else {
      for (const Screen& a : canvas.areas) {
        canvas.width = std::max(canvas.width, a.x + a.width);
        canvas.height = std::max(canvas.height, a.y + a.height);
      }
    }
    return canvas;
  }

  // Reads the layout and decodes the picture for it; nothing reaches pcmanfm-qt yet.
  Result<std::unique_ptr<PendingPicture>> prepare(const Bytes& data,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) override;

  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    const Result<Canvas> canvas = canvasFor(screen);
    if (!canvas.ok()) return canvas.status();
    return show(url, [&](const std::string& copy) {
      return writeFittedPicture(url.path, canvas->areas, canvas->width, canvas->height, copy);
    });
  }

  // Makes the copy for the file at `url` with `write` and hands it to the
  // running pcmanfm-qt.
  Status show(const FileURL& url, const std::function<Status(const std::string&)>& write) {
    if (Status running = pcmanfmRuns(); !running.ok()) return running;
    const Result<std::string> copy = fittedPicturePath(env_, url.path);
    if (!copy.ok()) return copy.status();
    if (Status made = write(*copy); !made.ok()) return made;
    if (!g_utf8_validate(copy->c_str(), -1, nullptr)) {
      return Status::Error("the picture's path is not UTF-8");
    }
    Result<std::unique_ptr<SessionBus>> bus = SessionBus::connect(busAddress_);
    if (!bus.ok()) return bus.status();
    const Result<VariantPtr> reply =
        (*bus)->call(kSetWallpaper, g_variant_new("(ss)", copy->c_str(), "stretch"), "()",
                     kCallTimeout, /*startService=*/false);
    if (!reply.ok()) return Status::Error("pcmanfm-qt: " + reply.message());
    return Status::Ok();
  }

 private:
  // pcmanfm-qt must run already: started by the bus it would not draw the desktop.
  Status pcmanfmRuns() {
    Result<std::unique_ptr<SessionBus>> bus = SessionBus::connect(busAddress_);
    if (!bus.ok()) return Status::Error("session bus: " + bus.message());
    const Result<VariantPtr> owner = (*bus)->call(kNameHasOwner, g_variant_new("(s)", kService),
                                                  "(b)", kCallTimeout, /*startService=*/false);
    gboolean running = FALSE;
    if (owner.ok()) g_variant_get(owner->get(), "(b)", &running);
    if (!running) return Status::Error("pcmanfm-qt does not run on the session bus");
    return Status::Ok();
  }

  EnvironmentLookup env_;
  std::string display_;
  std::string busAddress_;
};

// The picture decoded for pcmanfm-qt's canvas, shown once its file is stored.
class LxqtPendingPicture final : public PendingPicture {
 public:
  LxqtPendingPicture(LxqtDesktop& desktop, RgbImage decoded, LxqtDesktop::Canvas canvas)
      : desktop_(desktop), decoded_(std::move(decoded)), canvas_(std::move(canvas)) {}
  Status show(const FileURL& url) override {
    return desktop_.show(url, [&](const std::string& copy) {
      return writeFittedPicture(decoded_, canvas_.areas, canvas_.width, canvas_.height, copy);
    });
  }

 private:
  LxqtDesktop& desktop_;
  RgbImage decoded_;
  LxqtDesktop::Canvas canvas_;
};

Result<std::unique_ptr<PendingPicture>> LxqtDesktop::prepare(const Bytes& data,
                                                            const std::optional<Screen>& screen,
                                                            const DesktopImageOptions& options) {
  Result<Canvas> canvas = canvasFor(screen);
  // Without a layout there is nothing to decode for: show() fails as such.
  if (!canvas.ok()) return DesktopPictureService::prepare(data, screen, options);
  Result<RgbImage> decoded = decodeForAreas(data, canvas->areas);
  if (!decoded.ok()) return decoded.status();
  return std::unique_ptr<PendingPicture>(std::make_unique<LxqtPendingPicture>(
      *this, std::move(*decoded), std::move(canvas.value())));
}

}  // namespace

std::unique_ptr<DesktopPictureService> makeLxqtBackend(const EnvironmentLookup& env) {
  std::optional<std::string> address = sessionBusAddress(env);
  if (!address) return makeFailingDesktop("no D-Bus session bus to reach pcmanfm-qt");
  return std::make_unique<LxqtDesktop>(env, std::move(*address));
}

}  // namespace mureval
