/*
 * Turns a desktop kind into a ready service: the switch builds the matching backend and wraps it
 * in the checks, telling the wrapper whether a call without a screen is refused and who makes sure
 * the picture decodes. The environment is only handed on to the factories, and the caller owns
 * what comes back.
 */
#include "platform/linux/desktop/desktop_chooser.h"

#include "platform/linux/desktop/checked_desktop.h"
#include "platform/linux/desktop/desktop_backends.h"

namespace mureval {

std::unique_ptr<DesktopPictureService> makeDesktopBackend(DesktopKind kind,
                                                          const EnvironmentLookup& env) {
  // GSettings desktops have one picture for all screens, and Plasma's script
  // takes its last screen; the others must be told the screen.
  switch (kind) {
    // This factory brings its own checks, so wrapping it here again would run them twice.
    case DesktopKind::kX11: return makeCheckedX11Desktop(env);
    case DesktopKind::kGnome:
    case DesktopKind::kCinnamon:
    case DesktopKind::kMate:
      return makeCheckedDesktop(makeGSettingsBackend(kind, env), WithoutScreen::kBackendChooses,
                                PictureCheck::kBackendDecodes);
    case DesktopKind::kKde:
      return makeCheckedDesktop(makeKdeBackend(env), WithoutScreen::kBackendChooses);
    case DesktopKind::kXfce:
      return makeCheckedDesktop(makeXfceBackend(env), WithoutScreen::kRefuse);
    case DesktopKind::kSway:
      return makeCheckedDesktop(makeSwayBackend(env), WithoutScreen::kRefuse);
    case DesktopKind::kWlroots:
      return makeCheckedDesktop(makeWlrootsBackend(env), WithoutScreen::kRefuse);
    case DesktopKind::kHyprland:
      return makeCheckedDesktop(makeHyprlandBackend(env), WithoutScreen::kRefuse);
    case DesktopKind::kLxqt:
      return makeCheckedDesktop(makeLxqtBackend(env), WithoutScreen::kBackendChooses,
                                PictureCheck::kBackendDecodes);
    case DesktopKind::kLxde:
      return makeCheckedDesktop(makeLxdeBackend(env), WithoutScreen::kRefuse,
                                PictureCheck::kBackendDecodes);
    case DesktopKind::kNone: break;
  }
  // Placed after the switch, so that a number outside the enum, which the module's cast from int
  // can produce, also gets a service instead of null.
  return makeFailingDesktop("no supported desktop");
}

}  // namespace mureval
