// JPEG through libjpeg-turbo: the DCT scaling decodes straight at the
// smallest eighth of the size that still covers the screen.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// After <cstdio>: libjpeg's headers use FILE and size_t without including them.
// jpeglib.h first: its configuration decides which messages jerror.h lists.
#include <jpeglib.h>
// (a blank line keeps the order)
#include <jerror.h>

#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_readers.h"
#include "platform/linux/image/orientation.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

// Files up to this size are read whole (one read, no refills); larger ones
// stream through stdio, so a file near the download cap costs no memory.
constexpr size_t kWholeFileBytes = size_t{64} << 20;

// Each scan of a progressive file costs a pass over every coefficient. The
// scans allowed, so that no file keeps the decoder busy for more than about
// three seconds: 32 for the largest picture, more for smaller ones; real
// files have up to about 20.
constexpr long long kScanPixelBudget = 32 * kMaxImagePixels;
constexpr int kMaxScans = 1000;

// The most data one marker segment can hold: its 16-bit length counts itself.
constexpr unsigned kMaxSegmentBytes = 0xFFFF - 2;

// libjpeg's state, destroyed with this; its errors end in `jump`.
struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr manager{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = "";
  int maxScans = kMaxScans;
  // The first Exif APP1 segment, the only one kept: a file may hold thousands.
  std::unique_ptr<unsigned char[]> exif{new unsigned char[kMaxSegmentBytes]};
  unsigned exifSize = 0;  // 0: none seen yet

  JpegDecoder();
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
  // Runs `step`; the error libjpeg reported inside it, if any. Only plain C
  // state may live in the frames that the jump leaves.
  template <typename Step>
  Status run(Step&& step) {
    if (setjmp(jump) != 0) return Status::Error(std::string("JPEG: ") + message);
    step();
    return Status::Ok();
  }
};

JpegDecoder& decoderOf(j_common_ptr cinfo) {
  return *reinterpret_cast<JpegDecoder*>(cinfo->client_data);
}

[[noreturn]] void failJpeg(j_common_ptr cinfo) {
  JpegDecoder& decoder = decoderOf(cinfo);
  (*cinfo->err->format_message)(cinfo, decoder.message);
  std::longjmp(decoder.jump, 1);
}

// Warnings that mean damage are errors: libjpeg would paint the missing or
// broken part grey, or redo the picture scan after scan. Others (extraneous
// bytes before a marker, odd JFIF fields) stay quiet: many photographs have them.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:           // the file ends early
    case JWRN_HIT_MARKER:         // the data of a scan ends early
    case JWRN_BOGUS_PROGRESSION:  // a scan repeats or contradicts the earlier ones
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
      failJpeg(cinfo);
    default:
      break;
  }
}

void limitScans(j_common_ptr cinfo) {
  JpegDecoder& decoder = decoderOf(cinfo);
  if (decoder.cinfo.input_scan_number <= decoder.maxScans) return;
  std::snprintf(decoder.message, sizeof decoder.message, "more than %d scans", decoder.maxScans);
  std::longjmp(decoder.jump, 1);
}

[[noreturn]] void failJpeg(j_decompress_ptr cinfo, const char* why) {
  JpegDecoder& decoder = decoderOf(reinterpret_cast<j_common_ptr>(cinfo));
  std::snprintf(decoder.message, sizeof decoder.message, "%s", why);
  std::longjmp(decoder.jump, 1);
}

// The next byte of the file. The sources used here never suspend: at the end
// of the file they warn, which fails the decode (onJpegMessage).
unsigned nextByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr& source = *cinfo->src;
  if (source.bytes_in_buffer == 0 && !source.fill_input_buffer(cinfo)) {
    failJpeg(cinfo, "the file ends early");
  }
  --source.bytes_in_buffer;
  return *source.next_input_byte++;
}

// Reads one APP1 segment: the first that holds Exif data is kept whole, every
// other one is skipped unread.
boolean readApp1(j_decompress_ptr cinfo) {
  JpegDecoder& decoder = decoderOf(reinterpret_cast<j_common_ptr>(cinfo));
  const unsigned high = nextByte(cinfo);
  const unsigned length = (high << 8 | nextByte(cinfo));
  if (length < 2) failJpeg(cinfo, "a marker segment shorter than its length field");
  const unsigned size = length - 2;
  static constexpr unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  unsigned read = 0;
  bool isExif = decoder.exifSize == 0 && size >= sizeof kExif;
  while (isExif && read < size) {
    const auto byte = static_cast<unsigned char>(nextByte(cinfo));
    if (read < sizeof kExif && byte != kExif[read]) isExif = false;
    decoder.exif[read++] = byte;
  }
  if (isExif) decoder.exifSize = size;
  if (size > read) cinfo->src->skip_input_data(cinfo, static_cast<long>(size - read));
  return TRUE;
}

JpegDecoder::JpegDecoder() {
  cinfo.err = jpeg_std_error(&manager);
  manager.error_exit = failJpeg;
  manager.emit_message = onJpegMessage;
  cinfo.client_data = this;
  jpeg_create_decompress(&cinfo);
  // Without a backing store, a picture whose buffers exceed this is an error.
  cinfo.mem->max_memory_to_use = static_cast<long>(kDecoderMemoryBytes);
  progress.progress_monitor = limitScans;
  cinfo.progress = &progress;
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
  std::unique_ptr<unsigned char[]> copy;  // left uninitialised: read over at once
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// All of `file`: its bytes in memory, else a copy when it is small enough;
// empty otherwise or when it cannot be read.
FileBytes readWhole(PictureFile& file) {
  if (!file.memory().empty()) return {nullptr, file.memory().data(), file.memory().size()};
  if (file.size() == 0 || file.size() > kWholeFileBytes) return {};
  FileBytes bytes{std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[file.size()]),
                  nullptr, 0};
  if (!bytes.copy) return {};
  bytes.data = bytes.copy.get();
  while (bytes.size < file.size()) {
    const long n = file.readAt(bytes.copy.get() + bytes.size, file.size() - bytes.size, bytes.size);
    if (n <= 0) break;  // a file that shrank meanwhile is decoded as far as it goes
    bytes.size += static_cast<size_t>(n);
  }
  return bytes;
}

int orientationOf(const JpegDecoder& decoder) {
  return exifOrientation(decoder.exif.get(), decoder.exifSize);
}

// Native 0xAARRGGBB words per pixel, or CMYK bytes that cmykRowToRgb turns into them.
bool requestWords(jpeg_decompress_struct& cinfo) {
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space =
        std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  }
  return cmyk;
}

}  // namespace

Result<RgbImage> readJpeg(PictureFile& file, int coverWidth, int coverHeight,
                          RowListener* listener) {
  JpegDecoder decoder;
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  const FileBytes bytes = readWhole(file);
  std::FILE* stream = bytes.size > 0 ? nullptr : file.stdio();
  if (bytes.size == 0 && stream == nullptr) return Status::Error("cannot read " + file.path());
  Status status = decoder.run([&] {
    if (stream == nullptr) jpeg_mem_src(&cinfo, bytes.data, bytes.size);
    else jpeg_stdio_src(&cinfo, stream);
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, readApp1);
    jpeg_read_header(&cinfo, TRUE);
  });
  if (!status.ok()) return status;
  if (status = checkDimensions(cinfo.image_width, cinfo.image_height); !status.ok()) return status;
  decoder.maxScans = static_cast<int>(std::clamp<long long>(
      kScanPixelBudget / (static_cast<long long>(cinfo.image_width) * cinfo.image_height), 32,
      kMaxScans));
  const int orientation = orientationOf(decoder);
  // Structured bindings: clang 14 cannot capture them in the lambda below.
  const std::pair<int, int> storedCover = storedSize(orientation, coverWidth, coverHeight);
  const int storedCoverWidth = storedCover.first, storedCoverHeight = storedCover.second;
  const bool cmyk = requestWords(cinfo);
  status = decoder.run([&] {
    chooseScale(cinfo, storedCoverWidth, storedCoverHeight);
    jpeg_start_decompress(&cinfo);
  });
  if (!status.ok()) return status;
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const int factor = coverReductionFactor(width, height, storedCoverWidth, storedCoverHeight);
  // Rows of a picture that is turned afterwards are not final.
  auto collector = RowCollector::create(width, height, factor, false,
                                        orientation == 1 ? listener : nullptr);
  if (!collector) return outOfMemory(width, height);
  RowCollector* rows = &*collector;
  const bool inverted = cinfo.saw_Adobe_marker;
  status = decoder.run([&] {
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(rows->row());
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return;  // no suspension: never
      if (cmyk) cmykRowToRgb(rows->row(), width, inverted);
      rows->commit();
    }
    jpeg_finish_decompress(&cinfo);
  });
  if (!status.ok()) return status;
  if (!collector->complete()) return Status::Error("JPEG: the picture data ends early");
  return orientImage(collector->take(), orientation);
}

int readJpegOrientation(PictureFile& file) {
  // A file through stdio: libjpeg reads the markers a buffer at a time and
  // stops at the first scan.
  const std::span<const std::uint8_t> memory = file.memory();
  std::FILE* stream = memory.empty() ? file.stdio() : nullptr;
  if (memory.empty() && stream == nullptr) return 1;
  JpegDecoder decoder;
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  const Status status = decoder.run([&] {
    if (stream == nullptr) jpeg_mem_src(&cinfo, memory.data(), memory.size());
    else jpeg_stdio_src(&cinfo, stream);
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, readApp1);
    jpeg_read_header(&cinfo, TRUE);
  });
  return status.ok() ? orientationOf(decoder) : 1;
}

}  // namespace mureval
