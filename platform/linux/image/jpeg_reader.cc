// JPEG through libjpeg-turbo: the DCT scaling decodes straight at the
// smallest eighth of the size that still covers the screen.

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

// After <cstdio>: libjpeg's headers use FILE and size_t without including them.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_readers.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer is also ours
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failJpeg(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings stay quiet, except that a file cut short is an error: libjpeg
// would fill the missing part with grey.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) failJpeg(cinfo);
}

// Runs `step`; false when libjpeg reported an error inside it. Only plain C
// state may live in the frames that the jump leaves.
template <typename Step>
bool guarded(JpegErrors& errors, Step&& step) {
  if (setjmp(errors.jump) != 0) return false;
  step();
  return true;
}

// The smallest scale_num (over 8) whose output still covers the screen; 8
// (full size) when even that is smaller than the screen.
void chooseScale(jpeg_decompress_struct& cinfo, int coverWidth, int coverHeight) {
  cinfo.scale_denom = 8;
  for (unsigned num = 1; num <= 8; ++num) {
    cinfo.scale_num = num;
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_width >= static_cast<unsigned>(coverWidth) &&
        cinfo.output_height >= static_cast<unsigned>(coverHeight)) {
      return;
    }
  }
}

// CMYK as stored by most writers (Adobe: inverted) to 0xFFRRGGBB, in place.
void cmykRowToRgb(uint32_t* row, int width, bool inverted) {
  auto* bytes = reinterpret_cast<unsigned char*>(row);
  for (int x = 0; x < width; ++x) {
    const unsigned char* pixel = bytes + std::size_t{4} * static_cast<std::size_t>(x);
    unsigned c = pixel[0], m = pixel[1], y = pixel[2], k = pixel[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    row[x] = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
  }
}

struct FileBytes {
  std::unique_ptr<unsigned char[]> data;  // left uninitialised: read over at once
  size_t size = 0;
};

// All of `file`; empty when it cannot be read.
FileBytes readWhole(std::FILE* file) {
  struct stat info {};
  const int fd = fileno(file);
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return {};
  const auto capacity = static_cast<size_t>(info.st_size);
  FileBytes bytes{std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[capacity]), 0};
  if (!bytes.data) return {};
  while (bytes.size < capacity) {
    const ssize_t n = pread(fd, bytes.data.get() + bytes.size, capacity - bytes.size,
                            static_cast<off_t>(bytes.size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.size += static_cast<size_t>(n);
  }
  // A file that shrank meanwhile is decoded as far as it goes.
  return bytes;
}

}  // namespace

DecodedImage readJpeg(std::FILE* file, int coverWidth, int coverHeight, RowListener* listener) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = failJpeg;
  errors.manager.emit_message = onJpegMessage;
  jpeg_create_decompress(&cinfo);
  // The whole file in memory: one read instead of one per 4 KiB, and the
  // decoder never stops to refill its input. Through stdio when that fails.
  const FileBytes bytes = readWhole(file);
  const auto fail = [&]() {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return decodeFailure(std::string("JPEG: ") + errors.message);
  };

  if (!guarded(errors, [&] {
        if (bytes.size > 0) {
          jpeg_mem_src(&cinfo, bytes.data.get(), static_cast<unsigned long>(bytes.size));
        } else {
          jpeg_stdio_src(&cinfo, file);
        }
        jpeg_read_header(&cinfo, TRUE);
      })) {
    return fail();
  }
  if (auto error = dimensionError(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return decodeFailure(*error);
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    // Bytes in the order that makes one native 0xAARRGGBB word per pixel.
    cinfo.out_color_space =
        std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  }
  if (!guarded(errors, [&] {
        chooseScale(cinfo, coverWidth, coverHeight);
        jpeg_start_decompress(&cinfo);
      })) {
    return fail();
  }
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  auto collector = RowCollector::create(
      width, height, coverReductionFactor(width, height, coverWidth, coverHeight), false, listener);
  if (!collector) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return decodeFailure("not enough memory for a " + std::to_string(width) + "x" +
                         std::to_string(height) + " picture");
  }
  RowCollector* rows = &*collector;
  const bool inverted = cinfo.saw_Adobe_marker;
  if (!guarded(errors, [&] {
        while (cinfo.output_scanline < cinfo.output_height) {
          JSAMPROW row = reinterpret_cast<JSAMPROW>(rows->row());
          jpeg_read_scanlines(&cinfo, &row, 1);
          if (cmyk) cmykRowToRgb(rows->row(), width, inverted);
          rows->commit();
        }
        jpeg_finish_decompress(&cinfo);
      })) {
    return fail();
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return {collector->take(), {}};
}

}  // namespace mureval
