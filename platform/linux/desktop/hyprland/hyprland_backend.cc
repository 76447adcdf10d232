// Hyprland: the monitors and their layout come from Hyprland's own socket;
// the picture of one monitor is set through hyprpaper when it runs
// (`hyprctl hyprpaper wallpaper`), else drawn by a swaybg of its own as on
// the other wlroots compositors.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/hyprland/hyprland_ipc.h"
#include "platform/linux/desktop/hyprland/hyprland_messages.h"
#include "platform/linux/desktop/pcmanfm/desktop_command.h"
#include "platform/linux/desktop/sway/wallpaper_link.h"

namespace mureval {

namespace {

// Hyprland answers in milliseconds; hyprctl and hyprpaper load the picture.
constexpr std::chrono::milliseconds kRequestTimeout{3'000};
constexpr std::chrono::milliseconds kHyprctlTimeout{10'000};

// Whether something accepts connections on the socket at `path`.
bool answers(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

class HyprlandDesktop final : public DesktopPictureService {
 public:
  HyprlandDesktop(EnvironmentLookup env, std::string folder)
      : env_(std::move(env)), folder_(std::move(folder)), swaybg_(makeWlrootsBackend(env_)) {}

  std::vector<Screen> screens() override { return monitors().valueOr(std::vector<Screen>{}); }

  // Hyprland must answer; the picture needs hyprpaper and hyprctl, or swaybg.
  DesktopReadiness readiness() override {
    const Result<std::vector<Screen>> listed = monitors();
    if (!listed.ok()) return {false, {}, "Hyprland: " + listed.message()};
    DesktopReadiness ready = readinessFromScreens(*listed, "Hyprland answers on " + requests());
    if (!ready.ready) return ready;
    if (answers(hyprpaper())) {
      ready.facts.push_back("hyprpaper answers on " + hyprpaper());
      if (!findProgram(env_, "hyprctl")) {
        ready = {false, std::move(ready.facts), "hyprctl is not installed"};
      }
    } else if (const auto swaybg = findProgram(env_, "swaybg")) {
      ready.facts.push_back("hyprpaper is not running; swaybg (" + *swaybg + ") draws the picture");
    } else {
      ready = {false, std::move(ready.facts), "hyprpaper is not running and swaybg is not installed"};
    }
    return ready;
  }

  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions& options) override {
    const Result<std::vector<Screen>> listed = monitors();
    if (!listed.ok()) return listed.status();
    const auto monitor = std::find_if(listed->begin(), listed->end(),
                                      [&](const Screen& s) { return s.name == screen->name; });
    if (monitor == listed->end()) {
      return Status::Error("Hyprland has no monitor \"" + screen->name + "\"");
    }
    if (!answers(hyprpaper())) return swaybg_->setDesktopImageURL(url, screen, options);

    const std::optional<std::string> hyprctl = findProgram(env_, "hyprctl");
    if (!hyprctl) return Status::Error("hyprctl is not installed");
    // A plain-named link (an upright copy for a tagged photo) keeps commas
    // and line breaks of the picture's own path out of the request.
    const std::optional<std::string> folder = swayLinkFolder(env_);
    if (!folder) return Status::Error("no cache folder with a plain path for the link");
    const Result<std::string> picture =
        swayPicture(*folder, monitor->name, monitor->width, monitor->height, url.path);
    if (!picture.ok()) return picture.status();
    const std::optional<std::string> argument = hyprpaperWallpaperArgument(monitor->name, *picture);
    if (!argument) return Status::Error("the monitor's name cannot be sent to hyprpaper");
    return runDesktopCommand({*hyprctl, "hyprpaper", "wallpaper", *argument}, env_,
                             kHyprctlTimeout);
  }

 private:
  std::string requests() const { return folder_ + "/.socket.sock"; }
  std::string hyprpaper() const { return folder_ + "/.hyprpaper.sock"; }

  Result<std::vector<Screen>> monitors() {
    const Result<std::string> reply = hyprlandRequest(requests(), "j/monitors", kRequestTimeout);
    if (!reply.ok()) return reply.status();
    std::optional<std::vector<Screen>> parsed = parseHyprlandMonitors(*reply);
    if (!parsed) return Status::Error("Hyprland's monitor list is not a JSON array");
    return std::move(*parsed);
  }

  EnvironmentLookup env_;
  std::string folder_;
  std::unique_ptr<DesktopPictureService> swaybg_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeHyprlandBackend(const EnvironmentLookup& env) {
  const std::optional<std::string> folder = hyprlandInstanceFolder(env);
  if (!folder) return makeFailingDesktop("HYPRLAND_INSTANCE_SIGNATURE is not set");
  return std::make_unique<HyprlandDesktop>(env, *folder);
}

}  // namespace mureval
