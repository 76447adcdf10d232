#pragma once

#include <memory>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/desktop/failing_desktop.h"

namespace mureval {

// One factory per backend; each lives in its own file and never returns null.
std::unique_ptr<DesktopPictureService> makeX11Backend(const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeGSettingsBackend(DesktopKind kind,
                                                            const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeKdeBackend(const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeXfceBackend(const EnvironmentLookup& env);
std::unique_ptr<DesktopPictureService> makeSwayBackend(const EnvironmentLookup& env);

// Every backend fills the screen proportionally and cuts what overflows; an
// error for any other fit.
inline Status supportedFit(const DesktopImageOptions& options) {
  if (options.allowClipping && options.scaling == 3) return Status::Ok();
  return Status::Error("only proportional scaling that fills the screen is supported");
}

}  // namespace mureval
