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

struct PngErrors {
  std::string message;
};

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
  static_cast<PngErrors*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// Runs `step`; false when libpng reported an error inside it. Only plain C
// state may live in the frames that the jump leaves.
template <typename Step>
bool guarded(png_structp png, Step&& step) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  step();
  return true;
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

}  // namespace

DecodedImage readPng(std::FILE* file, int coverWidth, int coverHeight, RowListener* listener) {
  PngErrors errors;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, failPng, ignorePngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const auto finish = [&](DecodedImage result) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(file);
    return result;
  };
  if (info == nullptr) return finish(decodeFailure("PNG: cannot start the decoder"));

  bool alpha = false;
  int passes = 1;
  if (!guarded(png, [&] {
        png_init_io(png, file);
        png_read_info(png, info);
      })) {
    return finish(decodeFailure("PNG: " + errors.message));
  }
  const auto width = static_cast<int>(png_get_image_width(png, info));
  const auto height = static_cast<int>(png_get_image_height(png, info));
  if (auto error =
          dimensionError(png_get_image_width(png, info), png_get_image_height(png, info))) {
    return finish(decodeFailure(*error));
  }
  if (!guarded(png, [&] {
        alpha = requestNativeWords(png, info);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
      })) {
    return finish(decodeFailure("PNG: " + errors.message));
  }

  if (passes == 1) {
    auto collector = RowCollector::create(
        width, height, coverReductionFactor(width, height, coverWidth, coverHeight), alpha,
        listener);
    if (!collector) return finish(decodeFailure("not enough memory for the picture"));
    RowCollector* rows = &*collector;
    if (!guarded(png, [&] {
          for (int y = 0; y < height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(rows->row()), nullptr);
            rows->commit();
          }
        })) {
      return finish(decodeFailure("PNG: " + errors.message));
    }
    return finish({collector->take(), {}});
  }

  // Interlaced: every pass touches every row, so the whole picture is read
  // first; scaleToCover reduces it afterwards.
  auto image = RgbImage::allocate(width, height);
  std::vector<png_bytep> rowPointers;
  if (image) rowPointers.resize(static_cast<size_t>(height));
  if (rowPointers.empty()) return finish(decodeFailure("not enough memory for the picture"));
  for (int y = 0; y < height; ++y) rowPointers[y] = reinterpret_cast<png_bytep>(image->row(y));
  png_bytepp pointers = rowPointers.data();
  if (!guarded(png, [&] { png_read_image(png, pointers); })) {
    return finish(decodeFailure("PNG: " + errors.message));
  }
  if (alpha) {
    for (int y = 0; y < height; ++y) layOverBlack(image->row(y), width);
  }
  return finish({std::move(image), {}});
}

}  // namespace mureval
