#pragma once

#include <cstdint>
#include <string>

namespace mureval {

// How a background picture fills a monitor, after the desktops'
// picture-options: kSpanned lays it over the whole layout's box the way the
// desktop does (GNOME stretches, MATE and Cinnamon fit); kWallpaper tiles it
// unscaled from the box's top-left corner; kNone shows only the fill.
enum class PictureMode { kZoom, kScaled, kStretched, kCentered, kSpanned, kWallpaper, kNone };

// How the fill goes from `colour` to `secondColour` over a monitor: not at
// all, from top to bottom, or from left to right; evenly from edge to edge,
// or (GNOME) over the middle half only, each colour flat beyond it.
enum class Shading { kSolid, kVertical, kHorizontal, kVerticalMiddle, kHorizontalMiddle };

// What one monitor shows: a picture file fitted by `mode`, and the fill the
// desktop paints where the picture leaves space (or alone, when the path is
// empty or the mode is kNone). Colours are 0xRRGGBB.
struct MonitorPicture {
  std::string path;
  PictureMode mode = PictureMode::kZoom;
  uint32_t colour = 0;
  Shading shading = Shading::kSolid;
  uint32_t secondColour = 0;
  bool operator==(const MonitorPicture&) const = default;
};

}  // namespace mureval
