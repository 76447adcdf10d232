#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_kind.h"
#include "util/version.h"

namespace mureval {

// What the agent's loader and the desktop modules agree on.

// The factory each module exports as kDesktopModuleFactory. Given the version
// of the loading program, the desktop it chose (a DesktopKind, chosen once,
// by the loader) and the environment the backend reads (a null-terminated
// array of "NAME=value" entries, copied before the call returns; null: none),
// it returns a new service for that desktop, owned by the caller; null when
// the module belongs to another version or does not hold that desktop. The
// version comes first in every version's factory and is checked before
// anything else is read. It throws nothing.
extern "C" {
using DesktopModuleFactory = DesktopPictureService* (*)(const char* programVersion,
                                                        int desktopKind,
                                                        const char* const* environment);
}
inline constexpr char kDesktopModuleFactory[] = "mureval_make_desktop_service";
// Every backend.
inline constexpr char kDesktopModuleFileName[] = "mureval-desktop.so";
// The plain X11 backend alone, tried first in such a session.
inline constexpr char kX11DesktopModuleFileName[] = "mureval-desktop-x11.so";

// The body of a module's factory: `make(kind, env)` on a copy of
// `environment` for a loader of this very version (class layouts are shared
// with it), with no exception leaving the module.
template <typename Make>
DesktopPictureService* makeModuleService(const char* programVersion, int desktopKind,
                                         const char* const* environment, const Make& make) {
  if (programVersion == nullptr || std::strcmp(programVersion, kMurevalVersion) != 0) {
    return nullptr;
  }
  try {
    const EnvironmentLookup env = lookupInEnvironment(environmentFromEntries(environment));
    std::unique_ptr<DesktopPictureService> service =
        make(static_cast<DesktopKind>(desktopKind), env);
    return service.release();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace mureval
