#pragma once

#include <vector>

#include "platform/desktop_picture_service.h"

namespace mureval {

// The one order of screens every backend lists: the desktop's primary
// first (the first screen flagged primary, when one is), then the others by
// position, left to right and, at the same left edge, top to bottom. Screens
// at the same position keep the desktop's order. The last screen of this
// order is the one a run paints.
[[nodiscard]] std::vector<Screen> orderScreens(std::vector<Screen> screens);

}  // namespace mureval
