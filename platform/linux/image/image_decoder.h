#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/linux/image/rgb_image.h"
#include "platform/linux/image/row_collector.h"
#include "util/status.h"

namespace mureval {

// Pictures larger than this are refused before any pixel memory is taken.
inline constexpr int kMaxImageSide = 65535;
inline constexpr int64_t kMaxImagePixels = 100'000'000;

// The most memory one decoding library may hold for its own tables and
// buffers (libjpeg's coefficients of a progressive picture, libtiff's strip
// or tile): with the reduced picture and the scaled one, a whole run stays
// within 512 MiB. A file that needs more is refused.
inline constexpr size_t kDecoderMemoryBytes = size_t{256} << 20;

// Reads the JPEG, PNG, GIF (first frame) or TIFF (first page) picture in the
// file at `path`, recognised by its first bytes, never by its name, and turned
// upright as its orientation tag says. Transparent parts are laid over black.
// Where the format allows, the picture is reduced while it is read, but never
// below what still covers coverWidth x coverHeight. A file that is missing,
// unknown, damaged, cut short, too large or too costly to decode gives an
// error; this never aborts. `listener`, when given, is told as rows of the
// decoded picture are final, for pictures read row by row that need no
// turning (all but interlaced PNG and those with an orientation tag other
// than 1); for the others it is told nothing.
Result<RgbImage> decodeImageFile(const std::string& path, int coverWidth, int coverHeight,
                                 RowListener* listener = nullptr);

// decodeImageFile for a picture already in memory: the same picture, or the
// same error, as for a file holding `data`.
Result<RgbImage> decodeImageData(std::span<const std::uint8_t> data, int coverWidth,
                                 int coverHeight, RowListener* listener = nullptr);

// Whether decodeImageData reads `data` as a picture, found at the least
// cost that still reads all of its coded data (a JPEG at the 1/8 scale,
// the others whole): the same limits and the same errors, and no pixels kept.
[[nodiscard]] Status checkImageData(std::span<const std::uint8_t> data);
// checkImageData for the file at `path`.
[[nodiscard]] Status checkImageFile(const std::string& path);
// Whether the file at `path` begins as a JPEG, PNG, GIF or TIFF picture does:
// one that decodeImageFile reads, or refuses as damaged, never as unknown.
bool isKnownPictureFile(const std::string& path);

// The orientation tag (1 to 8) that decodeImageFile applies to the picture at
// `path`: a JPEG's Exif block or a TIFF's first page, read without decoding
// any pixels. 1 for every other file, one without a tag, or one that cannot
// be read.
int pictureOrientation(const std::string& path);

}  // namespace mureval
