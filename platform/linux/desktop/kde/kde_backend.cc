#include "platform/linux/desktop/desktop_backends.h"

// Placeholder until this backend is written: every call fails.
std::unique_ptr<DesktopPictureService> makeKdeBackend(const EnvironmentLookup&) {
  return makeFailingDesktop("no supported desktop");
}
