// The entry point of mureval-desktop.so: the agent loads this module only
// for its desktop step, and asks it once for the session's desktop service.

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/desktop/desktop_module.h"
#include "util/version.h"

namespace mureval {

extern "C" __attribute__((visibility("default"))) DesktopPictureService*
mureval_make_desktop_service(const char* programVersion) {
  // Class layouts are shared with the loading program, so only the same
  // version may use what this module makes.
  if (programVersion == nullptr || std::strcmp(programVersion, kMurevalVersion) != 0) {
    return nullptr;
  }
  try {
    const EnvironmentLookup env = [](const std::string& name) -> std::optional<std::string> {
      const char* value = std::getenv(name.c_str());
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    };
    return makeDesktopBackend(chooseDesktop(env).kind, env).release();
  } catch (...) {
    return nullptr;  // no exception leaves the module
  }
}

static_assert(std::is_same_v<decltype(&mureval_make_desktop_service), DesktopModuleFactory>);

}  // namespace mureval
