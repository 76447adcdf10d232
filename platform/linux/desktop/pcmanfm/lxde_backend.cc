// LXDE: pcmanfm --desktop draws the desktop. While it runs, its own
// `--set-wallpaper` command (handed to the running program over its socket)
// changes the picture of its first monitor only, the leftmost; the others
// read theirs only when pcmanfm starts. So that one monitor is the only
// screen this backend offers. pcmanfm ignores a photo's orientation tag, so
// it gets an upright picture made for that monitor, with "crop".

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/pcmanfm/desktop_command.h"
#include "platform/linux/desktop/fitted_picture.h"
#include "platform/linux/desktop/x11/x11_monitors.h"

namespace mureval {

namespace {

constexpr std::chrono::milliseconds kCommandTimeout{10'000};

// The socket a running pcmanfm listens on for its own commands:
// "$XDG_RUNTIME_DIR/pcmanfm-socket-<host>-<display number>".
std::optional<std::string> pcmanfmSocket(const EnvironmentLookup& env) {
  const std::optional<std::string> runtime = env("XDG_RUNTIME_DIR");
  const std::optional<std::string> display = env("DISPLAY");
  if (!runtime || runtime->empty() || !display) return std::nullopt;
  const auto colon = display->rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string number = display->substr(colon + 1, display->find('.', colon) - colon - 1);
  return *runtime + "/pcmanfm-socket-" + display->substr(0, colon) + "-" + number;
}

bool isSocket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

class LxdeDesktop final : public DesktopPictureService {
 public:
  explicit LxdeDesktop(const EnvironmentLookup& env)
      : env_(env), display_(env("DISPLAY").value_or("")) {}

  // pcmanfm's first monitor: the leftmost (then topmost) one.
  std::vector<Screen> screens() override {
    std::vector<Screen> monitors = listMonitors(display_).value_or(std::vector<Screen>{});
    if (monitors.empty()) return {};
    return {*std::min_element(monitors.begin(), monitors.end(), [](const Screen& a, const Screen& b) {
      return std::pair(a.x, a.y) < std::pair(b.x, b.y);
    })};
  }

  DesktopReadiness readiness() override {
    const auto monitors = listMonitors(display_);
    if (!monitors) return {false, {}, "the X display \"" + display_ + "\" cannot be reached"};
    const std::optional<std::string> socket = pcmanfmSocket(env_);
    if (!socket || !isSocket(*socket)) {
      return {false, {}, "pcmanfm does not run the desktop (no " + socket.value_or("socket") + ")"};
    }
    return readinessFromScreens(screens(), "pcmanfm listens on " + *socket);
  }

  // Decodes the picture for the monitor; nothing reaches pcmanfm yet.
  Result<std::unique_ptr<PendingPicture>> prepare(const Bytes& data,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions&) override;

  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    const Screen& s = *screen;
    return show(url, [&](const std::string& copy) {
      return writeFittedPicture(url.path, {{s.name, 0, 0, s.width, s.height}}, s.width,
                                s.height, copy);
    });
  }

  // Makes the upright copy for the file at `url` with `write` and hands it
  // to the running pcmanfm.
  Status show(const FileURL& url, const std::function<Status(const std::string&)>& write) {
    // Without a running pcmanfm the command would start one of its own.
    const std::optional<std::string> socket = pcmanfmSocket(env_);
    if (!socket || !isSocket(*socket)) return Status::Error("pcmanfm does not run the desktop");
    const Result<std::string> copy = fittedPicturePath(env_, url.path);
    if (!copy.ok()) return copy.status();
    if (Status made = write(*copy); !made.ok()) return made;
    return runDesktopCommand(
        {"/usr/bin/pcmanfm", "--set-wallpaper", *copy, "--wallpaper-mode=crop"}, env_,
        kCommandTimeout);
  }

 private:
  EnvironmentLookup env_;
  std::string display_;
};

// The picture decoded for pcmanfm's monitor, shown once its file is stored.
class LxdePendingPicture final : public PendingPicture {
 public:
  LxdePendingPicture(LxdeDesktop& desktop, RgbImage decoded, Screen screen)
      : desktop_(desktop), decoded_(std::move(decoded)), screen_(std::move(screen)) {}
  Status show(const FileURL& url) override {
    const Screen& s = screen_;
    return desktop_.show(url, [&](const std::string& copy) {
      return writeFittedPicture(decoded_, {{s.name, 0, 0, s.width, s.height}}, s.width,
                                s.height, copy);
    });
  }

 private:
  LxdeDesktop& desktop_;
  RgbImage decoded_;
  Screen screen_;
};

Result<std::unique_ptr<PendingPicture>> LxdeDesktop::prepare(const Bytes& data,
                                                            const std::optional<Screen>& screen,
                                                            const DesktopImageOptions&) {
  Result<RgbImage> decoded = decodeForAreas(data, {*screen});
  if (!decoded.ok()) return decoded.status();
  return std::unique_ptr<PendingPicture>(
      std::make_unique<LxdePendingPicture>(*this, std::move(*decoded), *screen));
}

}  // namespace

std::unique_ptr<DesktopPictureService> makeLxdeBackend(const EnvironmentLookup& env) {
  return std::make_unique<LxdeDesktop>(env);
}

}  // namespace mureval
