#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_picture_service.h"

namespace mureval {

// What the Hyprland backend reads from Hyprland and hands to hyprpaper.

// The enabled monitors of the "j/monitors" reply with their logical
// rectangles (the mode's size divided by the scale, turned for a rotated
// monitor), in the shared order (Hyprland has no primary); nullopt when the
// reply is not a JSON array.
[[nodiscard]] std::optional<std::vector<Screen>> parseHyprlandMonitors(std::string_view reply);

// "<monitor>,<path>,cover", the argument of hyprpaper's `wallpaper`
// request; nullopt when either holds a comma or a line break, which would
// change how hyprpaper splits it, or is empty.
[[nodiscard]] std::optional<std::string> hyprpaperWallpaperArgument(std::string_view monitor,
                                                                    std::string_view path);

}  // namespace mureval
