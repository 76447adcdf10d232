#pragma once

#include <gio/gio.h>

#include <memory>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_chooser.h"

namespace mureval {

// Where the background keys are looked up and written. Null members mean the
// session's own: the installed schemas and the default settings backend.
struct GSettingsStore {
  GSettingsSchemaSource* schemas = nullptr;  // borrowed
  GSettingsBackend* backend = nullptr;       // borrowed
};

// The desktop picture of GNOME and Budgie (kGnome), Cinnamon or MATE, kept in
// that desktop's background schema. One picture serves every screen. Any
// other kind gives a service whose calls fail.
std::unique_ptr<DesktopPictureService> makeGSettingsDesktop(DesktopKind kind,
                                                            GSettingsStore store = {});

}  // namespace mureval
