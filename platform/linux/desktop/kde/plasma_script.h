#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_picture_service.h"

namespace mureval {

// The scripts sent to plasmashell's evaluateScript, and what they print.

// `text` as a double-quoted JavaScript string literal that is also valid
// JSON: '"', '\', every control character, U+2028 and U+2029 are escaped;
// every other byte stays as it is.
[[nodiscard]] std::string javaScriptStringLiteral(std::string_view text);

// A script that prints the number of screens and, where plasmashell tells
// them, each screen's geometry by index: "2;0,0,1920,1080;1920,0,1920,1080".
[[nodiscard]] std::string plasmaScreensScript();

// The screens printed by that script (blanks around it allowed), by index,
// each named after its index, screen 0 flagged primary; without geometries
// every rectangle is empty. Nullopt for anything else, and for geometries
// that are not one per screen.
[[nodiscard]] std::optional<std::vector<Screen>> parsePlasmaScreens(std::string_view output);

// A script that gives every desktop on screen `screen` (absent: the last
// screen, screenCount-1), in every activity, the picture at `fileUri`, scaled
// to fill with cropping. The desktops of activities not shown report no
// screen; their own "lastScreen" setting tells where they belong. (An
// activity that was never shown has no desktops yet and cannot be reached.)
// It throws, and so fails the call, when no desktop was on that screen.
[[nodiscard]] std::string plasmaWallpaperScript(std::string_view fileUri,
                                                std::optional<int> screen);

}  // namespace mureval
