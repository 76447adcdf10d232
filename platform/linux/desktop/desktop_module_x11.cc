// The entry point of mureval-desktop-x11.so, the module the agent tries first
// in a plain X11 session: the X11 backend alone, without the libraries of the
// other desktops (GIO above all), which would only slow the run's start.

#include <memory>
#include <type_traits>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/desktop_module.h"

namespace mureval {

extern "C" __attribute__((visibility("default"))) DesktopPictureService*
mureval_make_desktop_service(const char* programVersion, int desktopKind,
                             const char* const* environment) {
  return makeModuleService(
      programVersion, desktopKind, environment,
      [](DesktopKind kind, const EnvironmentLookup& env) -> std::unique_ptr<DesktopPictureService> {
        // Only loaded for such a session; another one needs the whole module.
        if (kind != DesktopKind::kX11) return nullptr;
        return makeCheckedX11Desktop(env);
      });
}

static_assert(std::is_same_v<decltype(&mureval_make_desktop_service), DesktopModuleFactory>);

}  // namespace mureval
