/*
 * Streams a picture to disk through libpng one row at a time, repacking each 32-bit pixel into
 * three bytes in a single reused row buffer.
 */
#include "platform/linux/image/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace mureval {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Status writePng(const RgbImage& image, const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
  if (!file) return Status::Error("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null info covers both failed allocations, as the destroy call also accepts a null png.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Status::Error("not enough memory to write the picture");
  }
  // Built before setjmp, so a jump back does not skip its construction or destructor; the error
  // return still frees it.
  std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
  // libpng reports its errors by longjmp; nothing here needs unwinding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Status::Error("cannot write " + path);
  }
  png_init_io(png, file.get());
  png_set_compression_level(png, 1);
  // A zero width or height is an error to libpng and ends in the branch above.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* pixels = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      // The casts keep the low 8 bits: 0xFF112233 gives 0x11, 0x22, 0x33.
      row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(pixels[x] >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(pixels[x] >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(pixels[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may fail only now, for instance on a full disk, and FileCloser drops the result
  // of fclose.
  if (std::fflush(file.get()) != 0) return Status::Error("cannot write " + path);
  return Status::Ok();
}

}  // namespace mureval
