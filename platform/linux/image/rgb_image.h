#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

// pixman's image type (pixman_image_t), named without pixman's header.
union pixman_image;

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


// A rectangle of pixels: its top-left corner and its size.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

inline bool empty(const PixelRect& r) { return r.width <= 0 || r.height <= 0; }

// The pixels `a` and `b` share; all zero when they share none.
inline PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

struct PixmanImageDeleter {
  void operator()(pixman_image* image) const;
};
using PixmanImage = std::unique_ptr<pixman_image, PixmanImageDeleter>;

// `window` of `image` (all of it without one) as a pixman x8r8g8b8 image
// over the same pixels, without a copy; null when pixman is short of memory.
PixmanImage pixmanImageOf(RgbImage& image, const PixelRect& window);
PixmanImage pixmanImageOf(RgbImage& image);

}  // namespace mureval
