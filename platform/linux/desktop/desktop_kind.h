#pragma once

// Which desktop a session runs, told from its environment alone.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/posix/environment.h"

namespace mureval {

// The desktops that have a backend.
enum class DesktopKind {
  kNone, kX11, kGnome, kCinnamon, kMate, kKde, kXfce, kSway, kLxqt, kLxde, kWlroots,
  kHyprland
};

// A whole environment, by variable name.
using Environment = std::map<std::string, std::string>;

// `environment`, a null-terminated array of "NAME=value" entries as environ
// holds them (null: none), as a map; for a name given twice the first entry
// counts, as for getenv. Entries without "=" are left out.
[[nodiscard]] Environment environmentFromEntries(const char* const* environment);

// A lookup in `environment`, which it holds a copy of.
[[nodiscard]] EnvironmentLookup lookupInEnvironment(Environment environment);

struct DesktopChoice {
  DesktopKind kind = DesktopKind::kNone;
  std::string reason;  // which variables decided, for diagnostics
};

// Whether a program of that name is installed.
using ProgramCheck = std::function<bool(const std::string&)>;

// Picks the backend from the session's environment. MUREVAL_DESKTOP (x11,
// gnome, cinnamon, mate, kde, xfce, sway, lxqt, lxde, wlroots, hyprland) overrides the
// guess. Budgie under Wayland (WAYLAND_DISPLAY set, XDG_SESSION_TYPE not
// x11) gets the wlroots backend, Budgie on X11 the GSettings one. A Wayland
// session that names no known desktop gets the wlroots backend when
// `installed` finds swaybg.
DesktopChoice chooseDesktop(const EnvironmentLookup& env, const ProgramCheck& installed);
// The same, looking for programs in the PATH of `env` (findProgram).
DesktopChoice chooseDesktop(const EnvironmentLookup& env);

// The full path of `program` in the PATH of `env` (by default
// /usr/local/bin:/usr/bin:/bin), the first executable file of that name in
// an absolute folder; nullopt when there is none.
[[nodiscard]] std::optional<std::string> findProgram(const EnvironmentLookup& env,
                                                     const std::string& program);

// The name MUREVAL_DESKTOP uses for a kind ("none" for kNone). Inline, as
// the backends name their kind too.
inline const char* desktopKindName(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::kX11: return "x11";
    case DesktopKind::kGnome: return "gnome";
    case DesktopKind::kCinnamon: return "cinnamon";
    case DesktopKind::kMate: return "mate";
    case DesktopKind::kKde: return "kde";
    case DesktopKind::kXfce: return "xfce";
    case DesktopKind::kSway: return "sway";
    case DesktopKind::kLxqt: return "lxqt";
    case DesktopKind::kLxde: return "lxde";
    case DesktopKind::kWlroots: return "wlroots";
    case DesktopKind::kHyprland: return "hyprland";
    case DesktopKind::kNone: break;
  }
  return "none";
}

}  // namespace mureval
