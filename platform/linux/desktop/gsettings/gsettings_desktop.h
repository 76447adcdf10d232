#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/desktop/gsettings/spanned_layout.h"

namespace mureval {

// Where the background keys are looked up and written. Null members mean the
// session's own: the installed schemas and the default settings backend.
struct GSettingsStore {
  GSettingsSchemaSource* schemas = nullptr;  // borrowed
  GSettingsBackend* backend = nullptr;       // borrowed
};

// Where the monitor layout comes from and where a spanned background keeps
// its files. Without a layout reader the desktop gets one picture for all
// screens.
struct SpannedSetup {
  std::function<Result<SpannedLayout>()> layout;
  std::string cacheFolder;  // the composites
  std::string recordPath;   // what each monitor shows; may be empty
  // The running gnome-shell's major version; nullopt when none answers.
  // GNOME 48 shows the colour keys around a centred or scaled picture
  // where GNOME 43 shows black. May be empty (taken as unknown).
  std::function<std::optional<int>()> shellVersion;
};

// The desktop picture of GNOME and Budgie (kGnome), Cinnamon or MATE, kept in
// that desktop's background schema. With one monitor (or no layout) the
// picture itself, zoomed; with several, a composite spanned over all of them
// that changes only the target monitor. Any other kind gives a service
// whose calls fail.
std::unique_ptr<DesktopPictureService> makeGSettingsDesktop(DesktopKind kind,
                                                            GSettingsStore store = {},
                                                            SpannedSetup spanned = {});

}  // namespace mureval
