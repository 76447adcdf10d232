// KDE Plasma: plasmashell runs a script that sets the picture of every
// desktop (in every activity) on one screen.

#include <charconv>
#include <string>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/kde/kde_desktop.h"
#include "platform/linux/desktop/kde/plasma_script.h"
#include "platform/linux/desktop/screen_order.h"
#include "platform/linux/desktop/session_bus.h"

namespace mureval {

namespace {

constexpr BusMethod kEvaluateScript{"org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell",
                                    "evaluateScript"};

// The Plasma index a screen name stands for; nullopt when it is none.
std::optional<int> screenIndex(const std::string& name) {
  int index = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
  if (name.empty() || error != std::errc{} || end != name.data() + name.size() || index < 0) {
    return std::nullopt;
  }
  return index;
}


class KdeDesktop final : public DesktopPictureService {
 public:
  KdeDesktop(std::string busAddress, std::chrono::milliseconds timeout)
      : busAddress_(std::move(busAddress)), timeout_(timeout) {}

  std::vector<Screen> screens() override {
    const Result<std::string> printed = evaluate(plasmaScreensScript());
    const std::optional<std::vector<Screen>> screens =
        printed.ok() ? parsePlasmaScreens(*printed) : std::nullopt;
    return screens ? orderScreens(*screens) : std::vector<Screen>{};
  }

  // plasmashell must answer on the session bus; its answer is the screens.
  DesktopReadiness readiness() override {
    const Result<std::string> printed = evaluate(plasmaScreensScript());
    if (!printed.ok()) {
      return {false, {}, "plasmashell does not answer on the session bus: " + printed.message()};
    }
    const std::optional<std::vector<Screen>> screens = parsePlasmaScreens(*printed);
    if (!screens) return {false, {}, "plasmashell did not tell its screens"};
    return readinessFromScreens(orderScreens(*screens), "plasmashell answers on the session bus");
  }

  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    // FillMode 2 (keep the aspect, crop what overflows), the only fit asked for.
    std::optional<int> index;
    if (screen) {
      index = screenIndex(screen->name);
      if (!index) return Status::Error("\"" + screen->name + "\" is not a Plasma screen");
    }
    const Result<std::string> printed = evaluate(plasmaWallpaperScript(url.uri, index));
    if (!printed.ok()) return Status::Error("plasmashell: " + printed.message());
    return Status::Ok();
  }

 private:
  // What the script printed, or why it did not run.
  Result<std::string> evaluate(const std::string& script) {
    // D-Bus carries only UTF-8; the literals in our scripts are escaped ASCII.
    if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr)) {
      return Status::Error("the script is not UTF-8");
    }
    const Result<std::unique_ptr<SessionBus>> bus = SessionBus::connect(busAddress_);
    if (!bus.ok()) return bus.status();
    const Result<VariantPtr> reply = (*bus)->call(
        kEvaluateScript, g_variant_new("(s)", script.c_str()), "(s)", timeout_,
        /*startService=*/false);
    if (!reply.ok()) return reply.status();
    const char* printed = nullptr;
    g_variant_get(reply->get(), "(&s)", &printed);
    return std::string(printed);
  }

  std::string busAddress_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeKdeDesktop(std::string busAddress,
                                                      std::chrono::milliseconds timeout) {
  return std::make_unique<KdeDesktop>(std::move(busAddress), timeout);
}

std::unique_ptr<DesktopPictureService> makeKdeBackend(const EnvironmentLookup& env) {
  std::optional<std::string> address = sessionBusAddress(env);
  if (!address) return makeFailingDesktop("no D-Bus session bus to reach plasmashell");
  return makeKdeDesktop(std::move(*address), kPlasmaCallTimeout);
}

}  // namespace mureval
