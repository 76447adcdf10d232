#include "platform/linux/image/rgb_image.h"

#include <pixman.h>
#include <sys/mman.h>

#include <cstdint>

namespace mureval {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Fresh zero pages from the kernel, aligned to and advised as transparent
// huge pages, so that the picture is faulted in a few steps rather than one
// per 4 KiB page (for a screen of 8 MB, about 2 ms less). Null when the
// kernel has no room; the advice alone may be declined.
uint32_t* mapHugePages(size_t bytes) {
  const size_t length = bytes + kHugePage;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  // The slack before and after the aligned block goes back at once.
  if (aligned > start) munmap(mapped, aligned - start);
  const size_t after = start + length - (aligned + bytes);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + bytes), after);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<uint32_t*>(aligned);
}

}  // namespace

void FreePixels::operator()(uint32_t* pixels) const {
  if (mappedBytes > 0) munmap(pixels, mappedBytes);
  else std::free(pixels);
}

std::optional<RgbImage> RgbImage::allocate(int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  RgbImage image;
  image.width = width;
  image.height = height;
  // Zeroed, so that no pixel a reader or the scaler missed shows old memory.
  const size_t bytes = static_cast<size_t>(width) * height * sizeof(uint32_t);
  if (bytes >= 2 * kHugePage) {
    if (uint32_t* pixels = mapHugePages(bytes)) {
      image.pixels = std::unique_ptr<uint32_t[], FreePixels>(pixels, FreePixels{bytes});
      return image;
    }
  }
  // Large blocks come fresh from the kernel, already zero: calloc does not
  // touch them a second time.
  image.pixels.reset(static_cast<uint32_t*>(std::calloc(bytes / sizeof(uint32_t), sizeof(uint32_t))));
  if (!image.pixels) return std::nullopt;
  return image;
}

void PixmanImageDeleter::operator()(pixman_image* image) const { pixman_image_unref(image); }

PixmanImage pixmanImageOf(RgbImage& image, const PixelRect& window) {
  return PixmanImage(pixman_image_create_bits(PIXMAN_x8r8g8b8, window.width, window.height,
                                              image.row(window.y) + window.x, image.width * 4));
}

PixmanImage pixmanImageOf(RgbImage& image) {
  return pixmanImageOf(image, {0, 0, image.width, image.height});
}

}  // namespace mureval
