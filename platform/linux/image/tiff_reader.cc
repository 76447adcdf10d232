// TIFF through libtiff's RGBA interface, which handles every photometric
// kind, bit depth and layout it knows; the first directory only.

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/linux/image/image_readers.h"

namespace mureval {

namespace {

// libtiff reads through these, so the descriptor stays ours to close.
struct TiffFile {
  int fd = -1;
  std::string error;  // the first error libtiff reported
};

tmsize_t readTiffBytes(thandle_t handle, void* buffer, tmsize_t size) {
  return read(static_cast<TiffFile*>(handle)->fd, buffer, static_cast<size_t>(size));
}
tmsize_t refuseTiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekTiff(thandle_t handle, toff_t offset, int whence) {
  return static_cast<toff_t>(
      lseek(static_cast<TiffFile*>(handle)->fd, static_cast<off_t>(offset), whence));
}
int keepTiffOpen(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) {
  const int fd = static_cast<TiffFile*>(handle)->fd;
  const off_t here = lseek(fd, 0, SEEK_CUR);
  const off_t end = lseek(fd, 0, SEEK_END);
  lseek(fd, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<toff_t>(end);
}
int noTiffMap(thandle_t, void**, toff_t*) { return 0; }
void noTiffUnmap(thandle_t, void*, toff_t) {}

int recordTiffError(TIFF*, void* data, const char* module, const char* format, va_list args) {
  auto* file = static_cast<TiffFile*>(data);
  if (file->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file->error = std::string(module != nullptr ? module : "TIFF") + ": " + text;
  }
  return 1;  // handled: libtiff prints nothing
}
int ignoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's 0xAABBGGRR words, colours already multiplied by alpha, to
// 0xFFRRGGBB: the same picture laid over black.
uint32_t tiffWordToRgb(uint32_t abgr) {
  return 0xFF000000u | (abgr & 0xFF) << 16 | (abgr & 0xFF00) | ((abgr >> 16) & 0xFF);
}

}  // namespace

DecodedImage readTiff(int fd) {
  TiffFile file{fd, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, recordTiffError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
  // "m": libtiff would map the file through the procedures above, which decline.
  TIFF* tiff = TIFFClientOpenExt("image", "rm", &file, readTiffBytes, refuseTiffWrite, seekTiff,
                                 keepTiffOpen, tiffSize, noTiffMap, noTiffUnmap, options);
  TIFFOpenOptionsFree(options);
  const auto finish = [&](DecodedImage result) {
    if (tiff != nullptr) TIFFClose(tiff);
    close(fd);
    return result;
  };
  const auto failure = [&](const char* fallback) {
    return finish(
        decodeFailure(file.error.empty() ? std::string("TIFF: ") + fallback : file.error));
  };
  if (tiff == nullptr) return failure("unreadable file");

  uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return failure("the picture has no size");
  }
  if (auto error = dimensionError(width, height)) return finish(decodeFailure(*error));
  char reason[1024] = "";
  if (TIFFRGBAImageOK(tiff, reason) != 1)
    return finish(decodeFailure(std::string("TIFF: ") + reason));
  auto image = RgbImage::allocate(static_cast<int>(width), static_cast<int>(height));
  if (!image) return finish(decodeFailure("not enough memory for the picture"));
  if (TIFFReadRGBAImageOriented(tiff, width, height, image->pixels.get(), ORIENTATION_TOPLEFT,
                                /*stop_on_error=*/1) != 1) {
    return failure("the picture data is damaged");
  }
  uint32_t* pixels = image->pixels.get();
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    pixels[i] = tiffWordToRgb(pixels[i]);
  }
  return finish({std::move(image), {}});
}

}  // namespace mureval
