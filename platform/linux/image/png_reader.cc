// PNG through libpng, row by row so that a large picture is reduced while it
// is read; interlaced files need the whole picture first.

#include <png.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_readers.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

// Ancillary chunks (text, profiles, unknown ones) are never needed for the
// pixels; these bound what a file can make libpng hold for them.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kMaxAncillaryChunks = 128;

// libpng's read state, destroyed with this; its errors end in a jump back to run().
struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string message;

  explicit PngDecoder(PictureFile& file);
  ~PngDecoder() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  // Runs `step`; the error libpng reported inside it, if any. Only plain C
  // state may live in the frames that the jump leaves.
  template <typename Step>
  Status run(Step&& step) {
    if (info == nullptr) return Status::Error("PNG: cannot start the decoder");
    if (setjmp(png_jmpbuf(png)) != 0) return Status::Error("PNG: " + message);
    step();
    return Status::Ok();
  }
};

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
  static_cast<PngDecoder*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<PictureFile*>(png_get_io_ptr(png));
  while (length > 0) {
    const long n = file->read(data, length);
    if (n <= 0) png_error(png, n == 0 ? "the file ends early" : "the file cannot be read");
    data += n;
    length -= static_cast<size_t>(n);
  }
}

PngDecoder::PngDecoder(PictureFile& file) {
  png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, failPng, ignorePngWarning);
  if (png == nullptr) return;
  info = png_create_info_struct(png);
  png_set_read_fn(png, &file, readPngBytes);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxAncillaryChunks);
  // Text chunks are skipped unread rather than decompressed and kept.
  // NOLINTNEXTLINE(bugprone-string-literal-with-embedded-nul): five bytes per name
  static constexpr png_byte kText[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
}

// Asks libpng for 8-bit native 0xAARRGGBB words whatever the file holds.
// Returns whether the rows carry real alpha.
bool requestNativeWords(png_structp png, png_infop info) {
  const png_byte type = png_get_color_type(png, info);
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);  // palette and small grey to 8-bit, tRNS to alpha
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if constexpr (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    if (alpha)
      png_set_swap_alpha(png);
    else
      png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  }
  return alpha;
}

// Interlaced: every pass touches every row, so the whole picture is read
// first; scaleToCover reduces it afterwards.
Result<RgbImage> readInterlaced(PngDecoder& decoder, int width, int height, bool alpha) {
  auto image = RgbImage::allocate(width, height);
  std::vector<png_bytep> rowPointers;
  if (image) rowPointers.resize(static_cast<size_t>(height));
  if (rowPointers.empty()) return outOfMemory(width, height);
  for (int y = 0; y < height; ++y) rowPointers[y] = reinterpret_cast<png_bytep>(image->row(y));
  png_bytepp pointers = rowPointers.data();
  if (Status status = decoder.run([&] { png_read_image(decoder.png, pointers); }); !status.ok()) {
    return status;
  }
  if (alpha) {
    for (int y = 0; y < height; ++y) layOverBlack(image->row(y), width);
  }
  return std::move(*image);
}

}  // namespace

Result<RgbImage> readPng(PictureFile& file, int coverWidth, int coverHeight,
                         RowListener* listener) {
  PngDecoder decoder(file);
  png_structp png = decoder.png;
  png_infop info = decoder.info;
  Status status = decoder.run([&] { png_read_info(png, info); });
  if (!status.ok()) return status;
  const auto width = static_cast<int>(png_get_image_width(png, info));
  const auto height = static_cast<int>(png_get_image_height(png, info));
  status = checkDimensions(png_get_image_width(png, info), png_get_image_height(png, info));
  if (!status.ok()) return status;
  bool alpha = false;
  int passes = 1;
  status = decoder.run([&] {
    alpha = requestNativeWords(png, info);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
  });
  if (!status.ok()) return status;
  if (passes > 1) return readInterlaced(decoder, width, height, alpha);

  auto collector = RowCollector::create(
      width, height, coverReductionFactor(width, height, coverWidth, coverHeight), alpha,
      listener);
  if (!collector) return outOfMemory(width, height);
  RowCollector* rows = &*collector;
  status = decoder.run([&] {
    for (int y = 0; y < height; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(rows->row()), nullptr);
      rows->commit();
    }
  });
  if (!status.ok()) return status;
  return collector->take();
}

}  // namespace mureval
