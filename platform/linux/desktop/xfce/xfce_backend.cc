// XFCE: xfdesktop keeps one picture per monitor and workspace in the xfconf
// channel xfce4-desktop; the backend writes the target monitor's properties.

#include <algorithm>
#include <string>
#include <utility>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/session_bus.h"
#include "platform/linux/desktop/xfce/xfce_layout.h"
#include "platform/linux/desktop/xfce/xfconf_client.h"

namespace mureval {

namespace {

// How long one xfconfd call may take, start-up on demand included.
constexpr std::chrono::milliseconds kXfconfCallTimeout{10'000};
// image-style 5: scaled to fill the monitor, keeping the aspect, cropped.
constexpr int kImageStyleZoomed = 5;

constexpr BusMethod kNameHasOwner{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner"};
constexpr BusMethod kListActivatableNames{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "ListActivatableNames"};
constexpr char kXfconfService[] = "org.xfce.Xfconf";

// Whether xfconfd runs on the bus, or the bus can start it on demand.
std::optional<std::string> xfconfPresence(SessionBus& bus) {
  const Result<VariantPtr> owner =
      bus.call(kNameHasOwner, g_variant_new("(s)", kXfconfService), "(b)", kXfconfCallTimeout,
               /*startService=*/false);
  gboolean running = FALSE;
  if (owner.ok()) g_variant_get(owner->get(), "(b)", &running);
  if (running) return "xfconfd runs on the session bus";
  const Result<VariantPtr> names = bus.call(kListActivatableNames, nullptr, "(as)",
                                            kXfconfCallTimeout, /*startService=*/false);
  if (!names.ok()) return std::nullopt;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  bool activatable = false;
  g_variant_get(names->get(), "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (g_str_equal(name, kXfconfService)) activatable = true;
  }
  g_variant_iter_free(iter);
  if (activatable) return "the session bus starts xfconfd on demand";
  return std::nullopt;
}

class XfceDesktop final : public DesktopPictureService {
 public:
  XfceDesktop(std::string displayName, std::string busAddress)
      : displayName_(std::move(displayName)), busAddress_(std::move(busAddress)) {}

  std::vector<Screen> screens() override {
    std::optional<XfceLayout> layout = readXfceLayout(displayName_);
    return layout ? std::move(layout->monitors) : std::vector<Screen>{};
  }

  // The X display for the monitor names, and xfconfd on the session bus.
  DesktopReadiness readiness() override {
    const std::optional<XfceLayout> layout = readXfceLayout(displayName_);
    if (!layout) return {false, {}, "the X display \"" + displayName_ + "\" cannot be reached"};
    const Result<std::unique_ptr<SessionBus>> bus = SessionBus::connect(busAddress_);
    if (!bus.ok()) return {false, {}, "session bus: " + bus.message()};
    const std::optional<std::string> xfconf = xfconfPresence(**bus);
    if (!xfconf) return {false, {}, "xfconfd is neither running nor known to the session bus"};
    return readinessFromScreens(screens(), *xfconf);
  }

  // Sets the monitor `screen` (always given, see makeDesktopBackend) zoomed.
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    if (screen->name.empty()) return Status::Error("no XFCE monitor to set");
    const std::optional<XfceLayout> layout = readXfceLayout(displayName_);
    if (!layout) {
      return Status::Error("the X display \"" + displayName_ + "\" cannot be reached");
    }
    const Result<std::unique_ptr<SessionBus>> bus = SessionBus::connect(busAddress_);
    if (!bus.ok()) return Status::Error("session bus: " + bus.message());
    XfconfClient desktop(**bus, "xfce4-desktop", kXfconfCallTimeout);

    // As xfdesktop reads them: the mode is on unless set to false, and the
    // number (default 0) counts whenever the mode is on.
    std::optional<int> single;
    if (desktop.getBool("/backdrop/single-workspace-mode").value_or(true)) {
      single = std::max(desktop.getInt("/backdrop/single-workspace-number").value_or(0), 0);
    }
    for (const std::string& folder :
         backdropFolders(screen->name, layout->workspaceCount, single)) {
      // The style first: xfdesktop redraws when last-image changes.
      if (Status set = desktop.setInt(folder + "/image-style", kImageStyleZoomed); !set.ok()) {
        return set;
      }
      if (Status set = desktop.setString(folder + "/last-image", url.path); !set.ok()) return set;
    }
    return Status::Ok();
  }

 private:
  std::string displayName_;
  std::string busAddress_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeXfceBackend(const EnvironmentLookup& env) {
  std::optional<std::string> address = sessionBusAddress(env);
  if (!address) return makeFailingDesktop("no D-Bus session bus to reach xfconfd");
  return std::make_unique<XfceDesktop>(env("DISPLAY").value_or(""), std::move(*address));
}

}  // namespace mureval
