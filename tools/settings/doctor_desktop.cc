// The desktop check: the agent's own chooser, and the backend from the
// desktop module a run loads, asked what they see in a given environment.
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/linux/desktop_loader.h"
#include "tools/settings/doctor.h"

namespace mureval {

namespace {

// What the chooser and the backends read from the environment.
constexpr const char* kDesktopVariables[] = {
    "MUREVAL_DESKTOP", "XDG_CURRENT_DESKTOP", "SWAYSOCK",       "HYPRLAND_INSTANCE_SIGNATURE",
    "KDE_FULL_SESSION",
    "DESKTOP_SESSION", "XDG_SESSION_TYPE",    "WAYLAND_DISPLAY", "DISPLAY",
    "DBUS_SESSION_BUS_ADDRESS",
};

// The text fills the gap in "Desktop: the ... backend (reason)", so a new one has to read well
// there. checkDesktop returns before it calls this for kNone; the "no" after the switch just gives
// that path a value.
const char* label(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::kX11: return "X11 root window";
    case DesktopKind::kGnome: return "GNOME (GSettings)";
    case DesktopKind::kCinnamon: return "Cinnamon (GSettings)";
    case DesktopKind::kMate: return "MATE (GSettings)";
    case DesktopKind::kKde: return "KDE Plasma";
    case DesktopKind::kXfce: return "XFCE (xfconf)";
    case DesktopKind::kSway: return "sway";
    case DesktopKind::kLxqt: return "LXQt (pcmanfm-qt)";
    case DesktopKind::kLxde: return "LXDE (pcmanfm)";
    case DesktopKind::kWlroots: return "wlroots compositor or Budgie on Wayland (swaybg)";
    case DesktopKind::kHyprland: return "Hyprland (hyprpaper or swaybg)";
    case DesktopKind::kNone: break;
  }
  return "no";
}

// Advice for a chosen backend that reports itself not ready, and for kNone, where no backend was
// chosen. A module that cannot be loaded gets the advice in DesktopModulePlaces instead, since
// that concerns files, not the session.
std::string fixFor(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::kX11:
      return "Check that DISPLAY names your running X server and that you may connect to it "
             "(XAUTHORITY).";
    case DesktopKind::kGnome:
    case DesktopKind::kCinnamon:
    case DesktopKind::kMate:
      return "Run mureval inside the desktop session, where DBUS_SESSION_BUS_ADDRESS names the "
             "session bus, with the desktop's background schema installed.";
    case DesktopKind::kKde:
      return "Run mureval inside the Plasma session, where plasmashell answers on the session "
             "bus.";
    case DesktopKind::kXfce:
      return "Run mureval inside the XFCE session, where xfconfd answers on the session bus.";
    case DesktopKind::kSway:
      return "Run mureval inside sway, where SWAYSOCK names its socket.";
    case DesktopKind::kLxqt:
      return "Run mureval inside the LXQt session, where pcmanfm-qt --desktop answers on the "
             "session bus.";
    case DesktopKind::kLxde:
      return "Run mureval inside the LXDE session, where pcmanfm --desktop runs (its socket is "
             "in XDG_RUNTIME_DIR).";
    case DesktopKind::kWlroots:
      return "Install the swaybg package (sudo apt install swaybg) and run mureval inside the "
             "compositor's session, where WAYLAND_DISPLAY and XDG_RUNTIME_DIR name its socket.";
    case DesktopKind::kHyprland:
      return "Run mureval inside Hyprland, where HYPRLAND_INSTANCE_SIGNATURE names its sockets, "
             "with hyprpaper running (and hyprctl installed) or the swaybg package installed.";
    case DesktopKind::kNone: break;
  }
  return "Run this in your desktop session; if that is one of the supported desktops, name it "
         "with MUREVAL_DESKTOP (x11, gnome, cinnamon, mate, kde, xfce, sway, lxqt, lxde, wlroots or "
         "hyprland).";
}

// `env` as the null-terminated "NAME=value" array a module is handed; the
// array points into the entries, so both live as long as this object.
class EnvironmentEntries {
 public:
  explicit EnvironmentEntries(const Environment& env) {
    entries_.reserve(env.size());
    for (const auto& [name, value] : env) entries_.push_back(name + "=" + value);
    // One slot more than there are entries, for the closing null pointer.
    pointers_.reserve(entries_.size() + 1);
    // This waits until entries_ is complete: the characters of a short string may lie inside the
    // string object itself, so a pointer taken before the vector moved its strings would dangle.
    for (const std::string& entry : entries_) pointers_.push_back(entry.c_str());
    pointers_.push_back(nullptr);
  }
  // The pointers in a copy would still lead into the strings of the object it was copied from.
  EnvironmentEntries(const EnvironmentEntries&) = delete;
  EnvironmentEntries& operator=(const EnvironmentEntries&) = delete;

  const char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

// A variable set to nothing shows as "NAME=" and a missing one as "NAME is unset", so the report
// keeps the two apart.
std::vector<std::string> variableFacts(const EnvironmentLookup& env) {
  std::vector<std::string> facts;
  for (const char* name : kDesktopVariables) {
    const auto value = env(name);
    facts.push_back(value ? std::string(name) + "=" + *value : std::string(name) + " is unset");
  }
  return facts;
}

}  // namespace

DesktopModulePlaces installedDesktopModulePlaces() {
  const std::optional<std::string> program = runningExecutablePath();
  const std::string reinstall = "Reinstall the mureval package (sudo apt install --reinstall mureval)";
  // Without the program's own path there is nothing to derive module paths from, so the list is
  // empty for whatever kind is asked and the advice can name no folder.
  if (!program) {
    return {[](DesktopKind) { return std::vector<std::string>{}; }, reinstall + "."};
  }
  // The lambda holds its own copy of the path, because the returned object outlives this
  // function's local `program`.
  DesktopModulePlaces places{
      [program = *program](DesktopKind kind) { return desktopModulePaths(program, kind); }, ""};
  const std::filesystem::path folder = std::filesystem::path(*program).parent_path();
  // A build tree holds CMakeCache.txt in its top folder; an installed tree none.
  for (std::filesystem::path dir = folder; !dir.empty(); dir = dir.parent_path()) {
    // With an error code, a folder that cannot be examined counts as one without the file; the
    // other overload would throw and end the check.
    std::error_code error;
    if (std::filesystem::exists(dir / "CMakeCache.txt", error)) {
      // For a program /src/build/tools/x with the cache file in /src/build, the loop tries
      // /src/build/tools, then /src/build, and the advice says "cmake --build /src/build".
      places.fix = "Build the desktop modules in this build tree (cmake --build " + dir.string() +
                   " --target mureval_desktop_module mureval_desktop_x11_module).";
      return places;
    }
    // The parent of "/" is "/" again, so without this the loop would not end for an absolute path.
    // A relative path ends by becoming empty.
    if (dir == dir.root_path()) break;
  }
  // The path is tidied as text, without looking at the disk: a program in /usr/bin gives
  // /usr/bin/../lib/mureval, shown as /usr/lib/mureval.
  places.fix = reinstall + ", which puts the desktop modules in " +
               (folder / ".." / "lib" / "mureval").lexically_normal().string() + ".";
  return places;
}

// Returns exactly one check, from the first stage that fails: choosing a backend, loading its
// module, or asking the service whether it is ready. Each result carries the variable facts
// gathered at the start.
Checklist checkDesktop(const Environment& environment, const DesktopModulePlaces& places) {
  const EnvironmentLookup env = lookupInEnvironment(environment);
  const DesktopChoice choice = chooseDesktop(env);
  std::vector<std::string> facts = variableFacts(env);
  if (choice.kind == DesktopKind::kNone) {
    return {problemCheck("Desktop: no backend fits this session: " + choice.reason,
                         fixFor(choice.kind), std::move(facts))};
  }
  const std::string head = std::string("Desktop: the ") + label(choice.kind) + " backend (" +
                           choice.reason + ")";
  // The module stays loaded, as in a run; its service is made for this environment.
  const EnvironmentEntries entries(environment);
  // `entries` is declared before the service and so destroyed after it, which keeps the array
  // valid for as long as the service exists.
  Result<std::unique_ptr<DesktopPictureService>> service =
      loadDesktopModule(places.paths(choice.kind), choice.kind, entries.get());
  if (!service.ok()) {
    facts.push_back(service.message());
    return {problemCheck(head + ", but its desktop module cannot be loaded", places.fix,
                         std::move(facts))};
  }
  const DesktopReadiness readiness = (*service)->readiness();
  // The backend's own facts follow the variables, and they are shown whether or not it is ready.
  facts.insert(facts.end(), readiness.facts.begin(), readiness.facts.end());
  if (!readiness.ready) {
    // A backend may report no reason; the stand-by words keep the sentence whole: "..., but it is
    // not ready".
    const std::string why = readiness.problem.empty() ? "it is not ready" : readiness.problem;
    return {problemCheck(head + ", but " + why, fixFor(choice.kind), std::move(facts))};
  }
  return {okCheck(head, std::move(facts))};
}

}  // namespace mureval
