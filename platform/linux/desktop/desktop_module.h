#pragma once

#include "platform/desktop_picture_service.h"

namespace mureval {

// What the agent's loader and the desktop module agree on.

// The factory the module exports as kDesktopModuleFactory. Given the version
// of the loading program, it returns a new service for the desktop that the
// process environment names, owned by the caller; null when the module
// belongs to another version or could not make one. It throws nothing.
extern "C" {
using DesktopModuleFactory = DesktopPictureService* (*)(const char* programVersion);
}
inline constexpr char kDesktopModuleFactory[] = "mureval_make_desktop_service";
inline constexpr char kDesktopModuleFileName[] = "mureval-desktop.so";

}  // namespace mureval
