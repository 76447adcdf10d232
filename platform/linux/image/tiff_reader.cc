// TIFF through libtiff's RGBA interface, which handles every photometric
// kind, bit depth and layout it knows; the first directory only. The picture
// is read a band of strips or tiles at a time and reduced on the way.

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_readers.h"
#include "platform/linux/image/orientation.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

// The largest band of RGBA rows held at once; taller strips are read in
// parts (libtiff then decodes the strip again from its start for each part).
constexpr size_t kMaxBandBytes = size_t{64} << 20;

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct RgbaEnder {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

PictureFile& fileOf(thandle_t handle) { return *static_cast<PictureFile*>(handle); }

tmsize_t readTiffBytes(thandle_t handle, void* buffer, tmsize_t size) {
  return fileOf(handle).read(buffer, static_cast<size_t>(size));
}
tmsize_t refuseTiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekTiff(thandle_t handle, toff_t offset, int whence) {
  return static_cast<toff_t>(fileOf(handle).seek(static_cast<long long>(offset), whence));
}
int keepTiffOpen(thandle_t) { return 0; }  // the PictureFile closes it
toff_t tiffSize(thandle_t handle) { return fileOf(handle).size(); }
int noTiffMap(thandle_t, void**, toff_t*) { return 0; }
void noTiffUnmap(thandle_t, void*, toff_t) {}

int recordTiffError(TIFF*, void* data, const char* module, const char* format, va_list args) {
  auto* error = static_cast<std::string*>(data);
  if (error->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *error = std::string(module != nullptr ? module : "TIFF") + ": " + text;
  }
  return 1;  // handled: libtiff prints nothing
}
int ignoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff on `file`, its first error kept in `error`, no allocation above the budget.
TiffHandle openTiff(PictureFile& file, std::string& error) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, recordTiffError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDecoderMemoryBytes));
  // "m": libtiff would map the file through the procedures above, which decline.
  TiffHandle tiff(TIFFClientOpenExt("image", "rm", &file, readTiffBytes, refuseTiffWrite, seekTiff,
                                    keepTiffOpen, tiffSize, noTiffMap, noTiffUnmap, options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Rows per band: whole strips or tiles where they fit kMaxBandBytes.
uint32_t bandRows(TIFF* tiff, uint32_t width, uint32_t height) {
  uint32_t rows = 0;
  if (TIFFIsTiled(tiff) == 0 || TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows) != 1) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  // Parts of whole multiples of 16 rows, so that subsampled colours stay aligned.
  const size_t fitting = std::max<size_t>(kMaxBandBytes / (4 * size_t{width}), 16) / 16 * 16;
  return static_cast<uint32_t>(std::clamp<size_t>(std::min<size_t>(rows, fitting), 1, height));
}

// libtiff's 0xAABBGGRR words, colours already multiplied by alpha, to
// 0xFFRRGGBB: the same picture laid over black.
uint32_t tiffWordToRgb(uint32_t abgr) {
  return 0xFF000000u | (abgr & 0xFF) << 16 | (abgr & 0xFF00) | ((abgr >> 16) & 0xFF);
}

}  // namespace

Result<RgbImage> readTiff(PictureFile& file, int coverWidth, int coverHeight,
                          RowListener* listener) {
  std::string error;
  const auto failure = [&](const char* fallback) {
    return Status::Error(error.empty() ? std::string("TIFF: ") + fallback : error);
  };
  const TiffHandle tiff = openTiff(file, error);
  if (!tiff) return failure("unreadable file");
  uint32_t width = 0, height = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
    return failure("the picture has no size");
  }
  if (Status size = checkDimensions(width, height); !size.ok()) return size;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
  char reason[1024] = "";
  TIFFRGBAImage rgba{};
  if (TIFFRGBAImageOK(tiff.get(), reason) != 1 ||
      TIFFRGBAImageBegin(&rgba, tiff.get(), 1, reason) != 1) {
    return Status::Error(std::string("TIFF: ") + reason);
  }
  const std::unique_ptr<TIFFRGBAImage, RgbaEnder> end(&rgba);
  // Rows as stored, top first: orientImage turns the reduced picture upright.
  rgba.orientation = rgba.req_orientation = ORIENTATION_TOPLEFT;
  const auto [storedCoverWidth, storedCoverHeight] =
      storedSize(orientation, coverWidth, coverHeight);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  auto collector = RowCollector::create(
      w, h, coverReductionFactor(w, h, storedCoverWidth, storedCoverHeight), false,
      orientation == ORIENTATION_TOPLEFT ? listener : nullptr);  // turned rows are not final
  const uint32_t rows = bandRows(tiff.get(), width, height);
  std::unique_ptr<uint32_t[]> band(new (std::nothrow) uint32_t[size_t{width} * rows]);
  if (!collector || !band) return outOfMemory(width, height);
  for (uint32_t y = 0; y < height; y += rows) {
    const uint32_t n = std::min(rows, height - y);
    rgba.row_offset = static_cast<int>(y);
    rgba.col_offset = 0;
    if (TIFFRGBAImageGet(&rgba, band.get(), width, n) != 1) {
      return failure("the picture data is damaged");
    }
    for (uint32_t r = 0; r < n; ++r) {
      const uint32_t* words = &band[size_t{r} * width];
      std::transform(words, words + width, collector->row(), tiffWordToRgb);
      collector->commit();
    }
  }
  return orientImage(collector->take(), orientation);
}

int readTiffOrientation(PictureFile& file) {
  std::string error;
  const TiffHandle tiff = openTiff(file, error);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (!tiff) return 1;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace mureval
