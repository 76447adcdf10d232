/*
 * Translates between Hyprland's JSON monitor list and the program's screens, and builds the text
 * that hyprpaper is given. Parsing is lenient per monitor: an unusable entry is skipped and a bad
 * number falls back to a default, while a reply that is not an array fails as a whole. Sizes are
 * converted from physical to logical pixels before the list is put in order.
 */
#include "platform/linux/desktop/hyprland/hyprland_messages.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/linux/desktop/screen_order.h"

namespace mureval {

namespace {

using nlohmann::json;

// A whole number that fits an int; 0 otherwise.
int intValue(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  const auto value = it->get<int64_t>();
  // Checked while still 64 bits wide, since the cast below would otherwise change the value
  // silently.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(value);
}

// `pixels` at `scale`, rounded as Hyprland rounds its logical sizes.
int logical(int pixels, double scale) {
  // Written as a negation so that NaN is caught as well as zero and negative scales; the size then
  // stays unscaled.
  if (!(scale > 0) || !std::isfinite(scale)) return pixels;
  const double value = std::round(pixels / scale);
  return value > std::numeric_limits<int>::max() ? 0 : static_cast<int>(value);
}

bool isSeparator(char c) { return c == ',' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::vector<Screen>> parseHyprlandMonitors(std::string_view reply) {
  // With exceptions off, broken JSON yields a discarded value, which is not an array and so fails
  // the next check.
  const json monitors = json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!monitors.is_array()) return std::nullopt;
  std::vector<Screen> screens;
  for (const json& monitor : monitors) {
    if (!monitor.is_object()) continue;
    const auto name = monitor.find("name");
    if (name == monitor.end() || !name->is_string()) continue;
    if (const auto disabled = monitor.find("disabled");
        disabled != monitor.end() && disabled->is_boolean() && disabled->get<bool>()) {
      continue;
    }
    double scale = 1;
    if (const auto it = monitor.find("scale"); it != monitor.end() && it->is_number()) {
      scale = it->get<double>();
    }
    // For example 3840x2160 at scale 1.5 gives 2560x1440, and transform 1 then swaps it to
    // 1440x2560. The x and y below are taken as reported, without dividing by the scale.
    int width = logical(intValue(monitor, "width"), scale);
    int height = logical(intValue(monitor, "height"), scale);
    // Transforms 1, 3, 5 and 7 turn the monitor by 90 or 270 degrees.
    if (intValue(monitor, "transform") % 2 == 1) std::swap(width, height);
    screens.push_back({name->get<std::string>(), intValue(monitor, "x"), intValue(monitor, "y"),
                       width, height});
  }
  return orderScreens(std::move(screens));
}

std::optional<std::string> hyprpaperWallpaperArgument(std::string_view monitor,
                                                      std::string_view path) {
  for (const std::string_view part : {monitor, path}) {
    // The argument is split at commas, so a path such as "/a,b.jpg" would be cut after "/a".
    if (part.empty() || std::any_of(part.begin(), part.end(), isSeparator)) return std::nullopt;
  }
  return std::string(monitor) + "," + std::string(path) + ",cover";
}

}  // namespace mureval
