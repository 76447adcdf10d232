#pragma once

#include <memory>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/desktop/failing_desktop.h"

namespace mureval {

// One factory per backend; each lives in its own file and never returns null.
// makeDesktopBackend puts each behind makeCheckedDesktop, so a backend's
// setDesktopImageURL sees only the fit that fills the screen and an existing
// picture file, and a screen unless it was made to choose one itself.
std::unique_ptr<DesktopPictureService> makeX11Backend(const EnvironmentLookup& env);
// makeX11Backend behind its checks (a screen is needed), as makeDesktopBackend
// makes it; also all that the X11 module offers.
std::unique_ptr<DesktopPictureService> makeCheckedX11Desktop(const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeGSettingsBackend(DesktopKind kind,
                                                            const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeKdeBackend(const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeXfceBackend(const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeSwayBackend(const EnvironmentLookup& env);
// wlroots compositors without a picture program: one swaybg per output.
std::unique_ptr<DesktopPictureService> makeWlrootsBackend(const EnvironmentLookup& env);
// Hyprland: hyprpaper when it runs, else swaybg as for wlroots.
std::unique_ptr<DesktopPictureService> makeHyprlandBackend(const EnvironmentLookup& env);
// pcmanfm's first (leftmost) monitor: the only one it changes while it runs.
std::unique_ptr<DesktopPictureService> makeLxdeBackend(const EnvironmentLookup& env);
// One picture for every screen of pcmanfm-qt.
std::unique_ptr<DesktopPictureService> makeLxqtBackend(const EnvironmentLookup& env);

}  // namespace mureval
