#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace mureval {

// Gives a picture's pixels back: a mapping of its own for a large one, else
// the C heap's block.
struct FreePixels {
  size_t mappedBytes = 0;  // 0: from the C heap
  void operator()(uint32_t* pixels) const;
};

// An opaque picture in memory: rows top to bottom, one 32-bit word per pixel
// holding 0xXXRRGGBB (the top byte is not read).
struct RgbImage {
  int width = 0;
  int height = 0;
  std::unique_ptr<uint32_t[], FreePixels> pixels;  // width * height words

  // A picture of that size with every pixel 0; nullopt when memory is short.
  static std::optional<RgbImage> allocate(int width, int height);

  uint32_t* row(int y) { return pixels.get() + static_cast<size_t>(y) * width; }
  const uint32_t* row(int y) const { return pixels.get() + static_cast<size_t>(y) * width; }
  uint32_t at(int x, int y) const { return row(y)[x]; }
};

}  // namespace mureval
