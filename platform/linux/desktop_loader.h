#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_module.h"
#include "util/status.h"

namespace mureval {

// The desktop backends live in modules of their own (mureval-desktop.so with
// every backend, mureval-desktop-x11.so with plain X11's alone), loaded only
// when a run reaches its desktop step, so that a run ending earlier never
// loads X11, GIO or the image libraries.

// The absolute path of the running program (/proc/self/exe); nullopt when
// it cannot be read.
std::optional<std::string> runningExecutablePath();

// Where a program at `executablePath` looks for the module for a `kind`
// session, in order: the installed layout (<dir>/../lib/mureval/) and then
// the build tree (<dir>/), for plain X11 its own module before the whole one.
// Fixed places only: no search path; the environment only names the kind.
std::vector<std::string> desktopModulePaths(const std::string& executablePath,
                                            DesktopKind kind);

// The service for a `kind` desktop reading `environment` (a null-terminated
// array of "NAME=value" entries, as environ; copied by the module) from the
// first of `modulePaths` that loads, exports the factory, accepts this
// version and holds that desktop; when none does, an error naming each path
// and what went wrong. A loaded module stays loaded until the process ends
// (GLib cannot be unloaded).
[[nodiscard]] Result<std::unique_ptr<DesktopPictureService>> loadDesktopModule(
    const std::vector<std::string>& modulePaths, DesktopKind kind,
    const char* const* environment);

// The same, never null: when no module loads, a service whose every call
// fails with that error.
std::unique_ptr<DesktopPictureService> loadDesktopService(
    const std::vector<std::string>& modulePaths, DesktopKind kind,
    const char* const* environment);

}  // namespace mureval
