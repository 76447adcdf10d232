#include "platform/linux/image/orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mureval {

namespace {

struct ExifReader {
  const unsigned char* tiff;  // the TIFF header inside the Exif block
  size_t size;
  bool bigEndian;

  bool has(size_t at, size_t length) const { return at <= size && length <= size - at; }
  uint32_t number(size_t at, int bytes) const {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      value |= static_cast<uint32_t>(tiff[at + static_cast<size_t>(i)]) << shift;
    }
    return value;
  }
};

}  // namespace

int exifOrientation(const unsigned char* data, size_t size) {
  constexpr size_t kHeader = 6;  // "Exif\0\0"
  if (data == nullptr || size < kHeader + 8 || std::memcmp(data, "Exif\0\0", kHeader) != 0) {
    return 1;
  }
  ExifReader exif{data + kHeader, size - kHeader, data[kHeader] == 'M'};
  const size_t ifd = exif.number(4, 4);
  if (!exif.has(ifd, 2)) return 1;
  const size_t count = exif.number(ifd, 2);
  for (size_t i = 0; i < count && exif.has(ifd + 2 + 12 * i, 12); ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (exif.number(entry, 2) != 0x0112) continue;  // Orientation, one SHORT
    const uint32_t value = exif.number(entry + 8, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

Result<RgbImage> orientImage(RgbImage image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int w = image.width, h = image.height;
  const auto [outWidth, outHeight] = storedSize(orientation, w, h);
  auto out = RgbImage::allocate(outWidth, outHeight);
  if (!out) return Status::Error("not enough memory to turn the picture upright");
  // For each upright pixel (x, y), the stored column and row it shows.
  const auto source = [&](int x, int y) -> std::pair<int, int> {
    switch (orientation) {
      case 2: return {w - 1 - x, y};          // mirrored
      case 3: return {w - 1 - x, h - 1 - y};  // upside down
      case 4: return {x, h - 1 - y};          // mirrored upside down
      case 5: return {y, x};                  // mirrored, turned a quarter left
      case 6: return {y, h - 1 - x};          // turned a quarter left: show it turned right
      case 7: return {w - 1 - y, h - 1 - x};  // mirrored, turned a quarter right
      default: return {w - 1 - y, x};         // 8: turned a quarter right: show it turned left
    }
  };
  for (int y = 0; y < outHeight; ++y) {
    uint32_t* row = out->row(y);
    for (int x = 0; x < outWidth; ++x) {
      const auto [sx, sy] = source(x, y);
      row[x] = image.at(sx, sy);
    }
  }
  return std::move(*out);
}

}  // namespace mureval
