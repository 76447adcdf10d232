// The cover scaler on pictures of any shape, up to pixman's limits and past
// them: a uniform picture stays uniform, so every target pixel is written
// (the target starts as 0, the colour never is) and nothing is mixed in from
// outside the picture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "platform/linux/image/cover_scaler.h"

namespace {

// Little-endian value of `bytes` bytes at `at`, or 0 past the end.
uint32_t take(const uint8_t* data, size_t size, size_t at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes && at + i < size; ++i) value |= uint32_t{data[at + i]} << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mureval;
  // Sides up to 65535 with at most 2^16 pixels, a cover up to 64 a side
  // (some tens of microseconds an input), and a colour that is never black.
  const int width = static_cast<int>(take(data, size, 0, 2)) + 1;
  const int height = std::max(1, std::min(static_cast<int>(take(data, size, 2, 2)) + 1,
                                          (1 << 16) / width));
  const int coverWidth = static_cast<int>(take(data, size, 4, 2) % 64) + 1;
  const int coverHeight = static_cast<int>(take(data, size, 6, 2) % 64) + 1;
  const uint32_t colour = (take(data, size, 8, 3) | 0x010101u) & 0xFFFFFFu;
  auto image = RgbImage::allocate(width, height);
  if (!image) return 0;
  std::fill_n(image->pixels.get(), static_cast<size_t>(width) * height, 0xFF000000u | colour);
  Result<RgbImage> scaled = scaleToCover(std::move(*image), coverWidth, coverHeight);
  FUZZ_CHECK(scaled.ok());
  FUZZ_CHECK(scaled->width == coverWidth && scaled->height == coverHeight);
  for (int y = 0; y < coverHeight; ++y) {
    for (int x = 0; x < coverWidth; ++x) FUZZ_CHECK((scaled->at(x, y) & 0xFFFFFFu) == colour);
  }
  return 0;
}
