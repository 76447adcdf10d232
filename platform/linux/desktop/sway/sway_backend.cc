// sway: the picture of one output is set with an IPC command; sway then
// restarts its background helper with every output's picture.

#include <algorithm>
#include <string>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/sway/sway_ipc.h"
#include "platform/linux/desktop/sway/sway_messages.h"
#include "platform/linux/desktop/sway/wallpaper_link.h"

namespace mureval {

namespace {

// Each request; sway answers in milliseconds.
constexpr std::chrono::milliseconds kSwayTimeout{5'000};

// Talks to sway over a fresh IPC connection in each call, so only the socket path and the link
// folder last between calls. Listing screens and readiness work without a link folder; setting a
// picture does not.
class SwayDesktop final : public DesktopPictureService {
 public:
  SwayDesktop(std::string socketPath, std::optional<std::string> linkFolder)
      : socketPath_(std::move(socketPath)), linkFolder_(std::move(linkFolder)) {}

  std::vector<Screen> screens() override {
    const Result<std::unique_ptr<SwayIpc>> ipc = SwayIpc::connect(socketPath_, kSwayTimeout);
    // An unreachable socket and a failed listing both end as an empty list here; readiness() is
    // where the two are told apart.
    if (!ipc.ok()) return {};
    return activeOutputs(**ipc).value_or(std::vector<Screen>{});
  }

  // The socket must answer and list at least one active output.
  DesktopReadiness readiness() override {
    const Result<std::unique_ptr<SwayIpc>> ipc = SwayIpc::connect(socketPath_, kSwayTimeout);
    if (!ipc.ok()) return {false, {}, "the sway socket " + socketPath_ + ": " + ipc.message()};
    const std::optional<std::vector<Screen>> outputs = activeOutputs(**ipc);
    if (!outputs) return {false, {}, "sway did not list its outputs"};
    DesktopReadiness ready = readinessFromScreens(*outputs, "sway answers on " + socketPath_);
    if (!ready.ready) ready.problem = "sway has no active output";
    return ready;
  }

  // Sets the output `screen` (always given, see makeDesktopBackend) to fill.
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    // Checked before anything touches the disk, because swayPicture() puts the name into a file
    // name: a '/' in it would lead to another folder.
    if (!isPlainSwayOutputName(screen->name)) {
      return Status::Error("the output name \"" + screen->name + "\" cannot be sent to sway");
    }
    // sway answers success for a missing file (the wrapper checked it) and
    // for an unknown output.
    if (!linkFolder_) return Status::Error("no cache folder with a plain path for the link");

    const Result<std::unique_ptr<SwayIpc>> ipc = SwayIpc::connect(socketPath_, kSwayTimeout);
    if (!ipc.ok()) return ipc.status();
    // The outputs are read again because `screen` may come from an older listing, and sway would
    // report success for an output unplugged since.
    const std::optional<std::vector<Screen>> outputs = activeOutputs(**ipc);
    if (!outputs) return Status::Error("sway did not list its outputs");
    const auto output = std::find_if(outputs->begin(), outputs->end(),
                                     [&](const Screen& s) { return s.name == screen->name; });
    if (output == outputs->end()) {
      return Status::Error("sway has no active output \"" + screen->name + "\"");
    }
    // The size comes from the fresh listing, not from `screen`, so a copy made for the output
    // matches its current layout rectangle.
    const Result<std::string> picture =
        swayPicture(*linkFolder_, output->name, output->width, output->height, url.path);
    if (!picture.ok()) return picture.status();
    const std::optional<std::string> command = swayBackgroundCommand(screen->name, *picture);
    if (!command) return Status::Error("the path " + *picture + " is not plain");
    // Goes over the connection that listed the outputs, which is free again once that reply was
    // read whole. Each request has its own 5 s limit, so the two together may take up to 10 s.
    const std::optional<std::string> reply = (*ipc)->request(kSwayRunCommand, *command);
    if (!reply) return Status::Error("sway did not answer the command");
    return parseSwayCommandReply(*reply);
  }

 private:
  // nullopt means no usable reply; an empty vector means sway answered but has no active output.
  // readiness() relies on that difference for its two messages.
  static std::optional<std::vector<Screen>> activeOutputs(SwayIpc& ipc) {
    const std::optional<std::string> reply = ipc.request(kSwayGetOutputs, "");
    return reply ? parseSwayOutputs(*reply) : std::nullopt;
  }

  std::string socketPath_;
  std::optional<std::string> linkFolder_;
};

}  // namespace

// Only reads the environment: a SWAYSOCK left over from an ended session still gives a
// SwayDesktop, and the dead socket shows up in readiness().
std::unique_ptr<DesktopPictureService> makeSwayBackend(const EnvironmentLookup& env) {
  const std::optional<std::string> socketPath = env("SWAYSOCK");
  if (!socketPath || socketPath->empty()) return makeFailingDesktop("SWAYSOCK is not set");
  return std::make_unique<SwayDesktop>(*socketPath, swayLinkFolder(env));
}

}  // namespace mureval
