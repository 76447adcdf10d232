#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/image/rgb_image.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

// Pictures larger than this are refused before any pixel memory is taken.
inline constexpr int kMaxImageSide = 65535;
inline constexpr int64_t kMaxImagePixels = 100'000'000;

// A decoded picture, or why there is none.
struct DecodedImage {
  std::optional<RgbImage> image;
  std::string error;  // set exactly when image is absent
};

// Reads the JPEG, PNG, GIF (first frame) or TIFF picture in the file at
// `path`, recognised by its first bytes, never by its name. Transparent
// parts are laid over black. Where the format allows, the picture is reduced
// while it is read, but never below what still covers coverWidth x
// coverHeight. A file that is missing, unknown, damaged, cut short or too
// large gives an error; this never aborts.
// `listener`, when given, is told as rows of the decoded picture are final,
// for the formats read row by row (JPEG, PNG); the others tell it nothing.
DecodedImage decodeImageFile(const std::string& path, int coverWidth, int coverHeight,
                             RowListener* listener = nullptr);

}  // namespace mureval
