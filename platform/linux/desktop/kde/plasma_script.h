#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mureval {

// The scripts sent to plasmashell's evaluateScript, and what they print.

// `text` as a double-quoted JavaScript string literal that is also valid
// JSON: '"', '\', every control character, U+2028 and U+2029 are escaped;
// every other byte stays as it is.
[[nodiscard]] std::string javaScriptStringLiteral(std::string_view text);

// A script that prints the number of screens, primary first by index.
[[nodiscard]] std::string plasmaScreenCountScript();

// The count printed by that script (blanks around it allowed); nullopt for
// anything else.
[[nodiscard]] std::optional<int> parsePlasmaScreenCount(std::string_view output);

// A script that gives every desktop on screen `screen` (absent: the last
// screen, screenCount-1), in every activity, the picture at `fileUri`, scaled
// to fill with cropping. It throws, and so fails the call, when no desktop
// was on that screen.
[[nodiscard]] std::string plasmaWallpaperScript(std::string_view fileUri,
                                                std::optional<int> screen);

}  // namespace mureval
