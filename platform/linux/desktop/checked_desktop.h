#pragma once

#include <memory>

#include "platform/desktop_picture_service.h"

namespace mureval {

// What a backend does when it is given no screen.
enum class WithoutScreen {
  kRefuse,          // it needs one: the wrapper refuses the call
  kBackendChooses,  // it picks one itself (one picture for all, or its last screen)
};

// `inner` behind the checks every backend shares, made once before `inner`
// is asked to set a picture: the fit is proportional scaling that fills the
// screen (the only one any backend offers), the picture is a regular file,
// and a screen is given unless `withoutScreen` lets the backend choose. A
// refused call never reaches `inner`; screens() and readiness() pass through.
std::unique_ptr<DesktopPictureService> makeCheckedDesktop(
    std::unique_ptr<DesktopPictureService> inner, WithoutScreen withoutScreen);

}  // namespace mureval
