/*
 * Rotates the first primary screen to the front and stable-sorts the others by left edge, then top
 * edge.
 */
#include "platform/linux/desktop/screen_order.h"

#include <algorithm>

namespace mureval {

std::vector<Screen> orderScreens(std::vector<Screen> screens) {
  const auto primary =
      std::find_if(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
  auto rest = screens.begin();
  if (primary != screens.end()) {
    std::rotate(screens.begin(), primary, primary + 1);
    // Keeps the primary out of the sort, which could otherwise move it.
    ++rest;
  }
  std::stable_sort(rest, screens.end(), [](const Screen& a, const Screen& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  return screens;
}

}  // namespace mureval
