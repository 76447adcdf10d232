/*
 * Decides which desktop a session runs from its environment variables, and records which of them
 * decided. The checks run in a fixed order and the first match returns: the override, the current
 * desktop's names, variables that belong to one desktop, the session name, and last the bare
 * display variables. All reads go through an EnvironmentLookup, so a copied environment from
 * lookupInEnvironment works like any other source. The program check is asked only about swaybg,
 * in a Wayland session that nothing earlier identified.
 */
#include "platform/linux/desktop/desktop_kind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace mureval {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, and a plain char may be signed, hence the
  // unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Tokens of XDG_CURRENT_DESKTOP and DESKTOP_SESSION, in lower case.
constexpr std::array<std::pair<std::string_view, DesktopKind>, 21> kSessionTokens{{
    {"gnome", DesktopKind::kGnome},
    {"ubuntu", DesktopKind::kGnome},
    {"unity", DesktopKind::kGnome},
    {"budgie", DesktopKind::kGnome},
    {"budgie-desktop", DesktopKind::kGnome},
    {"x-cinnamon", DesktopKind::kCinnamon},
    {"cinnamon", DesktopKind::kCinnamon},
    {"mate", DesktopKind::kMate},
    {"kde", DesktopKind::kKde},
    {"plasma", DesktopKind::kKde},
    {"xfce", DesktopKind::kXfce},
    {"xubuntu", DesktopKind::kXfce},
    {"sway", DesktopKind::kSway},
    {"lxqt", DesktopKind::kLxqt},
    {"lxde", DesktopKind::kLxde},
    {"labwc", DesktopKind::kWlroots},
    {"wlroots", DesktopKind::kWlroots},
    {"wayfire", DesktopKind::kWlroots},
    {"river", DesktopKind::kWlroots},
    {"niri", DesktopKind::kWlroots},
    {"hyprland", DesktopKind::kHyprland},
}};

// The whole token must match, in any letter case: "GNOME" gives kGnome, while "gnome-classic"
// gives nullopt.
std::optional<DesktopKind> kindOfToken(std::string_view token) {
  const std::string key = lowered(token);
  for (const auto& [name, kind] : kSessionTokens) {
    if (key == name) return kind;
  }
  return std::nullopt;
}

// A kind missing from this list cannot be forced through MUREVAL_DESKTOP, so a new backend needs
// an entry here as well as in desktopKindName.
constexpr std::array<DesktopKind, 11> kOverridable{
    DesktopKind::kX11,  DesktopKind::kGnome,   DesktopKind::kCinnamon, DesktopKind::kMate,
    DesktopKind::kKde,  DesktopKind::kXfce,    DesktopKind::kSway,     DesktopKind::kLxqt,
    DesktopKind::kLxde, DesktopKind::kWlroots, DesktopKind::kHyprland};

// A variable that is set but empty counts as not set, in every check below.
bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

// Budgie 10.10 runs on labwc, where budgie-daemon shows its GSettings picture
// through a swaybg on every output and ignores picture-options: a spanned
// composite would show its middle on each. There the picture goes to the
// last output through a swaybg of our own, as on other wlroots compositors;
// Budgie on X11 (10.9 and before) draws the GSettings picture across all
// monitors. Xwayland sets DISPLAY under Wayland too, so DISPLAY decides
// nothing here.
bool isBudgieOnWayland(std::string_view token, const EnvironmentLookup& env) {
  const std::string key = lowered(token);
  if (key != "budgie" && key != "budgie-desktop") return false;
  // A missing XDG_SESSION_TYPE still counts as Wayland; only an explicit "x11" rules it out.
  return isSet(env("WAYLAND_DISPLAY")) && lowered(env("XDG_SESSION_TYPE").value_or("")) != "x11";
}

constexpr const char* kBudgieOnWayland =
    " and WAYLAND_DISPLAY is set: Budgie on Wayland draws with swaybg";

}  // namespace

Environment environmentFromEntries(const char* const* environment) {
  Environment variables;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    // The name ends at the first "=", so "A=b=c" gives A the value "b=c".
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    // emplace keeps an earlier entry of the same name.
    variables.emplace(std::string(*entry, equals), std::string(equals + 1));
  }
  return variables;
}

EnvironmentLookup lookupInEnvironment(Environment environment) {
  // Shared, so that copies of the lookup (the backends keep theirs) share one map.
  auto variables = std::make_shared<const Environment>(std::move(environment));
  return [variables](const std::string& name) -> std::optional<std::string> {
    const auto it = variables->find(name);
    if (it == variables->end()) return std::nullopt;
    return it->second;
  };
}

std::optional<std::string> findProgram(const EnvironmentLookup& env, const std::string& program) {
  std::string path = env("PATH").value_or("");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  // With "/usr/bin:/bin" (13 characters) the first round ends at the colon, 8, and the second runs
  // from 9 to 13; start then becomes 14 and the loop stops. Without std::min the last round's npos
  // plus one would wrap to 0 and start over.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = path.substr(start, end - start);
    start = end + 1;
    if (!folder.starts_with('/')) continue;  // relative to nothing a desktop program shares
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

DesktopChoice chooseDesktop(const EnvironmentLookup& env) {
  // The lambda borrows env by reference, which holds because it is only called before this
  // function returns.
  return chooseDesktop(env, [&](const std::string& program) {
    return findProgram(env, program).has_value();
  });
}

DesktopChoice chooseDesktop(const EnvironmentLookup& env, const ProgramCheck& installed) {
  if (const auto forced = env("MUREVAL_DESKTOP"); isSet(forced)) {
    for (const DesktopKind kind : kOverridable) {
      if (lowered(*forced) == desktopKindName(kind)) {
        return {kind, "MUREVAL_DESKTOP=" + *forced};
      }
    }
    // An unknown override stops here with kNone instead of falling back to the guess, so that the
    // reason shows the mistyped value.
    return {DesktopKind::kNone, "MUREVAL_DESKTOP=" + *forced + " names no known desktop"};
  }
  if (const auto current = env("XDG_CURRENT_DESKTOP"); isSet(current)) {
    std::string_view rest = *current;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // Without a colon left, substr(0, npos) takes all that remains. For "Foo:KDE" the first
      // token is unknown, rest becomes "KDE", and the second round returns kKde; the first known
      // token wins.
      const std::string_view token = rest.substr(0, colon);
      if (const auto kind = kindOfToken(token)) {
        if (isBudgieOnWayland(token, env)) {
          return {DesktopKind::kWlroots, "XDG_CURRENT_DESKTOP=" + *current + kBudgieOnWayland};
        }
        return {*kind, "XDG_CURRENT_DESKTOP=" + *current};
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (isSet(env("SWAYSOCK"))) return {DesktopKind::kSway, "SWAYSOCK is set"};
  if (isSet(env("HYPRLAND_INSTANCE_SIGNATURE"))) {
    return {DesktopKind::kHyprland, "HYPRLAND_INSTANCE_SIGNATURE is set"};
  }
  if (isSet(env("KDE_FULL_SESSION"))) return {DesktopKind::kKde, "KDE_FULL_SESSION is set"};
  // Unlike XDG_CURRENT_DESKTOP this is looked up as one token, not split at colons.
  if (const auto session = env("DESKTOP_SESSION"); isSet(session)) {
    if (const auto kind = kindOfToken(*session)) {
      if (isBudgieOnWayland(*session, env)) {
        return {DesktopKind::kWlroots, "DESKTOP_SESSION=" + *session + kBudgieOnWayland};
      }
      return {*kind, "DESKTOP_SESSION=" + *session};
    }
  }
  // Must come before the DISPLAY check: with Xwayland both are set, and the reverse order would
  // pick the X11 backend in a Wayland session.
  if (isSet(env("WAYLAND_DISPLAY"))) {
    if (installed("swaybg")) {
      return {DesktopKind::kWlroots,
              "WAYLAND_DISPLAY is set, no known desktop was named, and swaybg is installed"};
    }
    return {DesktopKind::kNone,
            "WAYLAND_DISPLAY is set, no known desktop was named and swaybg, which the wlroots "
            "backend draws with, is not installed; the X root window is not used under Wayland"};
  }
  if (isSet(env("DISPLAY"))) return {DesktopKind::kX11, "DISPLAY is set, no desktop named"};
  return {DesktopKind::kNone, "neither DISPLAY nor WAYLAND_DISPLAY nor a desktop name is set"};
}

}  // namespace mureval
