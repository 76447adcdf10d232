/*
 * Asks a Wayland compositor which outputs it has, where they lie and whether it offers the layer
 * shell, over a connection made for this one question. readWaylandOutputs connects, then makes two
 * round trips: the first collects the globals and binds the outputs, the second brings the events
 * of those outputs and their xdg_outputs. The listener callbacks run only while roundTrip
 * dispatches, on the calling thread, and fill the Output and Globals structs passed as their data.
 * Both trips share one deadline, so a silent compositor cannot hold the caller up.
 */
#include "platform/linux/desktop/wlroots/wayland_outputs.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>

#include "platform/linux/desktop/fd_wait.h"
#include "platform/linux/desktop/screen_order.h"
#include "platform/linux/posix/environment.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace mureval {

namespace {

using Clock = std::chrono::steady_clock;

// One wl_output and, where offered, its xdg_output, with what each said.
struct Output {
  // Owned by this struct and given back in the destructor, so an Output must not be copied: the
  // copy would destroy the same objects again.
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string outputName, xdgName;
  int geometryX = 0, geometryY = 0, modeWidth = 0, modeHeight = 0;
  bool logical = false;  // xdg-output gave a position and size
  int x = 0, y = 0, width = 0, height = 0;

  ~Output() {
    if (xdgOutput != nullptr) zxdg_output_v1_destroy(xdgOutput);
    if (output != nullptr) {
      // The release request exists only from a certain wl_output version on. For an older binding
      // just the client's side is freed, as sending the request would be a protocol error.
      if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output);
      } else {
        wl_output_destroy(output);
      }
    }
  }

  // The xdg values win because they are in the compositor's layout coordinates. The fallback uses
  // the mode, which is in hardware pixels: a 3840x2160 output at scale 2 is 1920x1080 by
  // xdg-output but 3840x2160 here.
  Screen screen() const {
    Screen s{xdgName.empty() ? outputName : xdgName};
    if (logical) {
      s.x = x, s.y = y, s.width = width, s.height = height;
    } else {
      s.x = geometryX, s.y = geometryY, s.width = modeWidth, s.height = modeHeight;
    }
    return s;
  }
};

struct Globals {
  wl_registry* registry = nullptr;
  zxdg_output_manager_v1* manager = nullptr;
  std::list<Output> outputs;  // stable addresses: each is a listener's data
  bool layerShell = false;

  // The outputs are cleared by hand because members are destroyed only after this body, which
  // would be after the manager and the registry. All of it needs a display that is still
  // connected.
  ~Globals() {
    outputs.clear();
    if (manager != nullptr) zxdg_output_manager_v1_destroy(manager);
    if (registry != nullptr) wl_registry_destroy(registry);
  }
};

void onGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                const char*, const char*, int32_t) {
  auto* out = static_cast<Output*>(data);
  out->geometryX = x, out->geometryY = y;
}
void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* out = static_cast<Output*>(data);
  // An output may announce several modes; only the one flagged as current counts.
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) out->modeWidth = width, out->modeHeight = height;
}
// Empty handlers are still needed, since libwayland aborts on an event whose listener entry is
// null. "Done" can be ignored because the values are read only after a whole round trip.
void onOutputDone(void*, wl_output*) {}
void onScale(void*, wl_output*, int32_t) {}
void onOutputName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->outputName = name;
}
void onDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener{onGeometry, onMode,         onOutputDone,
                                         onScale,    onOutputName,   onDescription};

void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* out = static_cast<Output*>(data);
  out->x = x, out->y = y, out->logical = true;
}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* out = static_cast<Output*>(data);
  out->width = width, out->height = height, out->logical = true;
}
void onXdgDone(void*, zxdg_output_v1*) {}
void onXdgName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<Output*>(data)->xdgName = name;
}
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener{onLogicalPosition, onLogicalSize, onXdgDone,
                                                 onXdgName, onXdgDescription};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    Output& out = globals->outputs.emplace_back();
    // Version 4 is the first with the name event and the last whose events kOutputListener covers.
    // Binding higher could bring events that have no handler.
    out.output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
    wl_output_add_listener(out.output, &kOutputListener, &out);
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
             globals->manager == nullptr) {
    globals->manager = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
  } else if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) {
    // Only its presence is noted; nothing is bound.
    globals->layerShell = true;
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

void onSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener{onSyncDone};


// A round trip that ends by `deadline`: libwayland's own waits without end.
Status roundTrip(wl_display* display, Clock::time_point deadline) {
  // The compositor answers requests in order, so once the sync callback fires, the events caused
  // by earlier requests have been dispatched too.
  bool done = false;
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kSyncListener, &done);
  const int fd = wl_display_get_fd(display);
  Status status = Status::Ok();
  while (!done && status.ok()) {
    // A nonzero result means that events are already queued. They must be dispatched before a read
    // can be prepared, and one of them may set `done`.
    if (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) status = Status::Error("the connection broke");
      continue;
    }
    // EAGAIN means that the socket's buffer is full, so this waits until it is writable and
    // flushes again. Waiting for an answer to a request that was never sent would only run into
    // the deadline.
    while (wl_display_flush(display) < 0 && status.ok()) {
      if (errno != EAGAIN || !waitForDescriptor(fd, POLLOUT, deadline)) {
        status = Status::Error("the compositor does not take requests");
      }
    }
    if (status.ok() && !waitForDescriptor(fd, POLLIN, deadline)) {
      status = Status::Error("the compositor did not answer in time");
    }
    // A prepared read must end in either a read or a cancel, so the failure paths cancel it before
    // leaving.
    if (!status.ok()) {
      wl_display_cancel_read(display);
      break;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
      status = Status::Error(std::string("the connection broke: ") + std::strerror(errno));
    }
  }
  // Destroyed before returning on success and failure alike, because the listener holds the
  // address of the local `done`.
  wl_callback_destroy(sync);
  return status;
}

// A connected socket, or why not; the compositor accepts at once or never.
Result<int> connectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, which leaves room for the closing NUL that the zeroed struct
  // supplies.
  if (path.size() >= sizeof address.sun_path) return Status::Error("the socket path is too long");
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Status::Error(std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The text is taken before close, which may change errno.
    const std::string error = std::strerror(errno);
    close(fd);
    return Status::Error("cannot connect to " + path + ": " + error);
  }
  return fd;
}

struct DisplayClose {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

}  // namespace

// An empty WAYLAND_DISPLAY counts as unset, and an absolute one is used as it stands without a
// runtime folder. Otherwise "wayland-1" with the folder "/run/user/1000" gives
// "/run/user/1000/wayland-1".
std::optional<std::string> waylandSocketPath(const EnvironmentLookup& env) {
  std::string name = env("WAYLAND_DISPLAY").value_or("");
  if (name.empty()) name = "wayland-0";
  if (name.starts_with('/')) return name;
  const auto runtime = xdgRuntimeFolder(env);
  if (!runtime) return std::nullopt;
  return *runtime + "/" + name;
}

Result<WaylandOutputs> readWaylandOutputs(const std::string& socketPath,
                                          std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const Result<int> fd = connectSocket(socketPath);
  if (!fd.ok()) return fd.status();
  // The display owns the socket from here on, also when it cannot be made.
  const std::unique_ptr<wl_display, DisplayClose> display(wl_display_connect_to_fd(*fd));
  if (!display) {
    close(*fd);
    return Status::Error("cannot set up a Wayland connection");
  }
  WaylandOutputs result;
  {
    // The inner block makes these objects go before the display is disconnected, and early enough
    // for the flush below to send their release requests.
    Globals globals;
    globals.registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(globals.registry, &kRegistryListener, &globals);
    if (Status first = roundTrip(display.get(), deadline); !first.ok()) return first;
    // Done only after the first trip, because the manager may be announced after some outputs.
    // Without a manager the outputs keep their geometry and mode values.
    for (Output& out : globals.outputs) {
      if (globals.manager == nullptr) continue;
      out.xdgOutput = zxdg_output_manager_v1_get_xdg_output(globals.manager, out.output);
      zxdg_output_v1_add_listener(out.xdgOutput, &kXdgOutputListener, &out);
    }
    // The outputs' own events come after their binding, the xdg ones after theirs.
    if (Status second = roundTrip(display.get(), deadline); !second.ok()) return second;
    for (const Output& out : globals.outputs) result.screens.push_back(out.screen());
    result.layerShell = globals.layerShell;
  }
  // Ignored: the requests above that free objects need no answer.
  (void)wl_display_flush(display.get());
  result.screens = orderScreens(std::move(result.screens));
  return result;
}

}  // namespace mureval
