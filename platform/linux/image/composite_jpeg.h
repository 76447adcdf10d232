#pragma once

// The composite is a JPEG whose unchanged monitors are carried over from the
// previous composite as they are, coded blocks and all: no time is spent
// coding them again and they lose nothing run after run.

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// The composite's JPEG quality (full-resolution colour, 4:4:4): high enough
// that the monitors it keeps stay within a few levels of the desktop's own
// drawing.
inline constexpr int kCompositeQuality = 95;
// The side of its coding unit (one 8x8 block) in pixels: rectangles coded
// from pixels start on this grid, and end on it or at the picture's edge.
inline constexpr int kCompositeUnit = 8;

// `rect` grown outwards to the coding grid and cut to width x height.
PixelRect toCodingGrid(const PixelRect& rect, int width, int height);

// A composite written earlier, read as coded blocks; destroyed with its memory.
class PreviousComposite {
 public:
  // The composite at `path` when it is a JPEG of width x height with this
  // writer's sampling and quality; an error otherwise.
  static Result<std::unique_ptr<PreviousComposite>> open(const std::string& path, int width,
                                                         int height);
  ~PreviousComposite();
  PreviousComposite(const PreviousComposite&) = delete;
  PreviousComposite& operator=(const PreviousComposite&) = delete;

  struct State;

 private:
  explicit PreviousComposite(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend Status writeCompositeJpeg(const RgbImage&, const std::vector<PixelRect>&,
                                   PreviousComposite*, const std::string&);
};

// Writes a JPEG of canvas' size to `path`: the rectangles in `coded` (on the
// coding grid) from canvas' pixels, everything else from `previous` (mid
// grey without one). The rectangles are coded in parallel strips. `previous`
// is used up: pass it to one call only.
Status writeCompositeJpeg(const RgbImage& canvas, const std::vector<PixelRect>& coded,
                          PreviousComposite* previous, const std::string& path);

}  // namespace mureval
