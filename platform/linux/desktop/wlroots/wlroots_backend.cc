// wlroots compositors without a picture program of their own (labwc,
// wayfire, river, niri and the like): the outputs come from the compositor
// over the Wayland protocol, and the picture of one output is drawn by a
// swaybg of its own that outlives the run. The next run replaces only the
// swaybg it started for that output, once the new one has drawn, and never
// touches another.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/session_bus.h"
#include "platform/linux/desktop/sway/wallpaper_link.h"
#include "platform/linux/desktop/wlroots/swaybg_process.h"
#include "platform/linux/desktop/wlroots/swaybg_record.h"
#include "platform/linux/desktop/wlroots/user_unit.h"
#include "platform/linux/desktop/wlroots/wayland_outputs.h"
#include "platform/linux/posix/atomic_file.h"

namespace mureval {

namespace {

// The whole exchange with the compositor; it answers in milliseconds.
constexpr std::chrono::milliseconds kWaylandTimeout{3'000};
// How long a new swaybg may take to start, read its picture and draw it.
constexpr std::chrono::milliseconds kDrawTimeout{15'000};
// After swaybg's last commit, the compositor's next frame.
constexpr std::chrono::milliseconds kFrameMargin{100};

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WlrootsDesktop final : public DesktopPictureService {
 public:
  explicit WlrootsDesktop(EnvironmentLookup env) : env_(std::move(env)) {}

  std::vector<Screen> screens() override {
    const auto socket = waylandSocketPath(env_);
    if (!socket) return {};
    const Result<WaylandOutputs> outputs = readWaylandOutputs(*socket, kWaylandTimeout);
    return outputs.ok() ? outputs->screens : std::vector<Screen>{};
  }

  // The compositor must answer and offer the layer shell, and swaybg must
  // be installed.
  DesktopReadiness readiness() override {
    const auto socket = waylandSocketPath(env_);
    if (!socket) {
      return {false, {}, "WAYLAND_DISPLAY is not a path and XDG_RUNTIME_DIR is not set"};
    }
    const Result<WaylandOutputs> outputs = readWaylandOutputs(*socket, kWaylandTimeout);
    if (!outputs.ok()) {
      return {false, {}, "the Wayland compositor at " + *socket + ": " + outputs.message()};
    }
    DesktopReadiness ready =
        readinessFromScreens(outputs->screens, "the Wayland compositor answers on " + *socket);
    const std::optional<std::string> swaybg = findProgram(env_, "swaybg");
    if (swaybg) ready.facts.push_back("swaybg is " + *swaybg);
    if (!ready.ready) {
      ready.problem = "the compositor lists no output";
    } else if (!outputs->layerShell) {
      ready = {false, std::move(ready.facts),
               "the compositor offers no layer shell (zwlr_layer_shell_v1), which swaybg needs"};
    } else if (!swaybg) {
      ready = {false, std::move(ready.facts), "swaybg is not installed"};
    }
    return ready;
  }

  // Shows the picture on the output `screen` (always given, see
  // makeDesktopBackend) through a new swaybg, then ends the one an earlier
  // run started there.
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    const std::optional<std::string> swaybg = findProgram(env_, "swaybg");
    if (!swaybg) return Status::Error("swaybg is not installed");
    const std::optional<std::string> records = swaybgRecordFolder(env_);
    if (!records) return Status::Error("XDG_RUNTIME_DIR is not set");
    const auto socket = waylandSocketPath(env_);
    if (!socket) return Status::Error("no Wayland socket: XDG_RUNTIME_DIR is not set");
    const Result<WaylandOutputs> outputs = readWaylandOutputs(*socket, kWaylandTimeout);
    if (!outputs.ok()) return outputs.status();
    if (!outputs->layerShell) return Status::Error("the compositor offers no layer shell");
    const auto output = std::find_if(outputs->screens.begin(), outputs->screens.end(),
                                     [&](const Screen& s) { return s.name == screen->name; });
    if (screen->name.empty() || output == outputs->screens.end()) {
      return Status::Error("the compositor has no output \"" + screen->name + "\"");
    }
    // swaybg ignores a photo's orientation tag: such a photo goes as an
    // upright copy; without a cache folder the picture itself.
    std::string picture = url.path;
    if (const auto folder = swayLinkFolder(env_)) {
      const Result<std::string> made =
          swayPicture(*folder, output->name, output->width, output->height, url.path);
      if (!made.ok()) return made.status();
      picture = *made;
    }

    if (mkdir(records->c_str(), 0700) != 0 && errno != EEXIST) {
      return Status::Error("cannot create " + *records + ": " + std::strerror(errno));
    }
    const std::string recordPath = swaybgRecordPath(*records, output->name);
    std::optional<SwaybgInstance> old;
    if (const auto text = readFile(recordPath)) old = parseSwaybgRecord(*text);
    if (old && (old->output != output->name || !isRunning(*old))) old.reset();

    const Result<SwaybgInstance> started =
        start(swaybgCommand(*swaybg, output->name, picture), output->name);
    if (!started.ok()) return started.status();
    if (Status drawn = waitUntilDrawn(started->pid, kDrawTimeout); !drawn.ok()) {
      stop(*started);
      return drawn;
    }
    std::this_thread::sleep_for(kFrameMargin);
    if (Status recorded = replaceFileAtomically(recordPath, formatSwaybgRecord(*started), 0600);
        !recorded.ok()) {
      stop(*started);
      return recorded;
    }
    if (old) stop(*old);
    return Status::Ok();
  }

 private:
  // The session bus of the user's systemd manager, when there is one.
  SessionBus* bus() {
    if (!triedBus_) {
      triedBus_ = true;
      if (const auto address = sessionBusAddress(env_)) {
        Result<std::unique_ptr<SessionBus>> connected = SessionBus::connect(*address);
        if (connected.ok()) bus_ = std::move(*connected);
      }
    }
    return bus_.get();
  }

  // swaybg as a transient user unit named after the output, so that the
  // end of the service that runs mureval does not end it; without a user
  // manager, detached in a session of its own.
  Result<SwaybgInstance> start(const std::vector<std::string>& argv, const std::string& output) {
    const std::vector<std::string> environment = swaybgEnvironment(env_);
    SwaybgInstance instance;
    instance.output = output;
    if (SessionBus* session = bus()) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const std::string unit = swaybgUnitName(
          output, std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
      const Result<pid_t> pid = startUserUnit(*session, unit, "mureval's picture on " + output,
                                              argv, environment, kDrawTimeout);
      if (pid.ok()) {
        instance.pid = *pid;
        instance.unit = unit;
      }
    }
    if (instance.pid == 0) {
      const Result<pid_t> pid = startDetached(argv, environment);
      if (!pid.ok()) return pid.status();
      instance.pid = *pid;
    }
    const std::optional<unsigned long long> ticks = processStartTicks(instance.pid);
    if (!ticks) {
      stop(instance);  // its unit, if any: the process is gone
      return Status::Error("swaybg ended at once");
    }
    instance.startTicks = *ticks;
    return instance;
  }

  // Ends `instance`: its unit when it has one and the manager answers, else
  // its process, when it is still the one that was started.
  void stop(const SwaybgInstance& instance) {
    if (!instance.unit.empty()) {
      if (SessionBus* session = bus(); session && stopUserUnit(*session, instance.unit).ok()) {
        return;
      }
    }
    if (instance.startTicks != 0 && isRunning(instance)) {
      kill(instance.pid, SIGTERM);  // Ignored: a process that is gone needs no end.
    }
  }

  EnvironmentLookup env_;
  bool triedBus_ = false;
  std::unique_ptr<SessionBus> bus_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeWlrootsBackend(const EnvironmentLookup& env) {
  return std::make_unique<WlrootsDesktop>(env);
}

}  // namespace mureval
