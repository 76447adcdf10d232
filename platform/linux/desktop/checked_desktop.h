#pragma once

#include <memory>

#include "platform/desktop_picture_service.h"

namespace mureval {

// What a backend does when it is given no screen.
enum class WithoutScreen {
  kRefuse,          // it needs one: the wrapper refuses the call
  kBackendChooses,  // it picks one itself (one picture for all, or its last screen)
};

// Who makes sure that the picture decodes before a backend hands it on.
enum class PictureCheck {
  kCheckFirst,      // the desktop program decodes the file itself: the wrapper checks it
  kBackendDecodes,  // the backend decodes it with the image library in its own prepare()
};

// `inner` behind the checks every backend shares, made once before `inner`
// is asked to set a picture: the fit is proportional scaling that fills the
// screen (the only one any backend offers), a screen is given unless
// `withoutScreen` lets the backend choose, the picture is a regular file and,
// with PictureCheck::kCheckFirst, it decodes with the image library under
// its limits. prepare() refuses bytes that do not decode; a pending picture
// whose other preconditions fail fails at show(). A refused call never
// reaches `inner`; screens() and readiness() pass through.
std::unique_ptr<DesktopPictureService> makeCheckedDesktop(
    std::unique_ptr<DesktopPictureService> inner, WithoutScreen withoutScreen,
    PictureCheck check = PictureCheck::kCheckFirst);

}  // namespace mureval
