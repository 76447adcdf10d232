// The entry point of mureval-desktop.so: the agent loads this module only
// for its desktop step, and asks it once for the session's desktop service;
// the doctor asks it for the service a timer run would get.

#include <type_traits>

#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/desktop/desktop_module.h"

namespace mureval {

extern "C" __attribute__((visibility("default"))) DesktopPictureService*
mureval_make_desktop_service(const char* programVersion, int desktopKind,
                             const char* const* environment) {
  return makeModuleService(programVersion, desktopKind, environment,
                           [](DesktopKind kind, const EnvironmentLookup& env) {
                             return makeDesktopBackend(kind, env);
                           });
}

static_assert(std::is_same_v<decltype(&mureval_make_desktop_service), DesktopModuleFactory>);

}  // namespace mureval
