#pragma once

#include <memory>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_kind.h"

namespace mureval {

// The backend for `kind` behind the checking wrapper (checked_desktop.h);
// never null. kNone gives a service whose every call fails with "no
// supported desktop".
std::unique_ptr<DesktopPictureService> makeDesktopBackend(DesktopKind kind,
                                                          const EnvironmentLookup& env);

}  // namespace mureval
