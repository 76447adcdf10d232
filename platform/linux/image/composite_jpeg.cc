#include "platform/linux/image/composite_jpeg.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// After <cstdio>: libjpeg's headers use FILE and size_t without including them.
#include <jerror.h>
#include <jpeglib.h>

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

// A file cut short is an error; other warnings stay quiet.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) failJpeg(cinfo);
}

jpeg_error_mgr* installErrors(JpegErrors& errors) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = failJpeg;
  errors.manager.emit_message = onJpegMessage;
  errors.message[0] = '\0';
  return manager;
}

// Runs `step`; false when libjpeg reported an error inside it. Only plain C
// state may live in the frames that the jump leaves.
template <typename Step>
bool guarded(JpegErrors& errors, Step&& step) {
  if (setjmp(errors.jump) != 0) return false;
  step();
  return true;
}

// The one set of coding choices every part of a composite shares, so that
// coded blocks from any of them fit together.
void configure(jpeg_compress_struct& cinfo, int width, int height, J_COLOR_SPACE input) {
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = input == JCS_RGB ? 3 : 4;
  cinfo.in_color_space = input;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  jpeg_set_quality(&cinfo, kCompositeQuality, TRUE);
  // Full-resolution colour: with subsampled chroma the decoder blends each
  // monitor's edge pixels with the colour of the monitor beside it.
  for (int c = 0; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = FALSE;
}

// Blocks per row and rows of blocks, the same for every component: one block
// is one coding unit.
struct BlockGrid {
  JDIMENSION columns;
  JDIMENSION rows;
};

BlockGrid blockGrid(int width, int height) {
  return {static_cast<JDIMENSION>((width + kCompositeUnit - 1) / kCompositeUnit),
          static_cast<JDIMENSION>((height + kCompositeUnit - 1) / kCompositeUnit)};
}

bool sameTables(const JQUANT_TBL* a, const JQUANT_TBL* b) {
  return a != nullptr && b != nullptr &&
         std::memcmp(a->quantval, b->quantval, sizeof a->quantval) == 0;
}

std::string jpegError(const std::string& what, const JpegErrors& errors) {
  return what + ": " + (errors.message[0] != '\0' ? errors.message : "libjpeg failed");
}

struct FileBytes {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
};

std::optional<FileBytes> readWhole(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  FileBytes bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
      bytes.data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
      if (bytes.data) bytes.size = std::fread(bytes.data.get(), 1, static_cast<size_t>(size), file);
      if (bytes.size != static_cast<size_t>(size)) bytes.size = 0;
    }
  }
  std::fclose(file);
  if (bytes.size == 0) return std::nullopt;
  return bytes;
}

// The row pointers of coefficient arrays, taken in order on one thread so
// that libjpeg's bookkeeping sees each row once; written by several threads later.
using BlockRows = std::vector<JBLOCKROW>;

// One strip of a coded rectangle: its pixels are coded on their own, read
// back as blocks and copied into the composite's arrays.
struct Strip {
  int x, y, width, height;
};

// Codes the strip's pixels of `canvas` through `encoder`, whose
// destination is set. Called inside `guarded`: plain C state only.
void encodeStrip(jpeg_compress_struct& encoder, const RgbImage& canvas, const Strip& strip) {
  const uint32_t* pixels = canvas.row(strip.y) + strip.x;
  const size_t stride = static_cast<size_t>(canvas.width);
  // 0xXXRRGGBB words are B, G, R, X bytes in memory.
  configure(encoder, strip.width, strip.height, JCS_EXT_BGRX);
  jpeg_start_compress(&encoder, TRUE);
  while (encoder.next_scanline < encoder.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(
        const_cast<uint32_t*>(pixels + stride * encoder.next_scanline));
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  jpeg_finish_compress(&encoder);
}

// Reads the coded strip's blocks from `decoder` (its header read) into the
// composite's rows at the strip's place; returns how many block rows fall
// outside the grid and were skipped. Called inside `guarded`: plain C state only.
int copyStripBlocks(jpeg_decompress_struct& decoder, const Strip& strip, BlockRows (&rows)[3],
                    const BlockGrid& grid) {
  int rowsWrong = 0;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&decoder);
  const auto column = static_cast<JDIMENSION>(strip.x / kCompositeUnit);
  const auto firstRow = static_cast<JDIMENSION>(strip.y / kCompositeUnit);
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& comp = decoder.comp_info[c];
    for (JDIMENSION r = 0; r < comp.height_in_blocks; ++r) {
      if (firstRow + r >= grid.rows ||
          column + comp.width_in_blocks > grid.columns) {
        ++rowsWrong;
        continue;
      }
      JBLOCKARRAY source = (*decoder.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&decoder), arrays[c], r, 1, FALSE);
      std::memcpy(rows[c][firstRow + r] + column, source[0],
                  comp.width_in_blocks * sizeof(JBLOCK));
    }
  }
  return rowsWrong;
}

Status codeStrip(const RgbImage& canvas, const Strip& strip, BlockRows (&rows)[3],
                 const BlockGrid& grid) {
  JpegErrors errors;
  jpeg_compress_struct encoder{};
  jpeg_decompress_struct decoder{};
  unsigned char* coded = nullptr;
  unsigned long codedSize = 0;
  bool encoderMade = false, decoderMade = false;
  int rowsWrong = 0;
  const bool ok = guarded(errors, [&] {
    encoder.err = installErrors(errors);
    jpeg_create_compress(&encoder);
    encoderMade = true;
    jpeg_mem_dest(&encoder, &coded, &codedSize);
    encodeStrip(encoder, canvas, strip);

    decoder.err = installErrors(errors);
    jpeg_create_decompress(&decoder);
    decoderMade = true;
    jpeg_mem_src(&decoder, coded, codedSize);
    jpeg_read_header(&decoder, TRUE);
    rowsWrong = copyStripBlocks(decoder, strip, rows, grid);
    jpeg_finish_decompress(&decoder);
  });
  if (decoderMade) jpeg_destroy_decompress(&decoder);
  if (encoderMade) jpeg_destroy_compress(&encoder);
  std::free(coded);
  if (!ok) return Status::Error(jpegError("cannot code the composite", errors));
  if (rowsWrong > 0) return Status::Error("a strip of the composite lies outside it");
  return Status::Ok();
}

// The strips of every rectangle, about `count` rows of coding units each.
std::vector<Strip> stripsOf(const std::vector<PixelRect>& rects, int unitsPerStrip) {
  std::vector<Strip> strips;
  const int height = unitsPerStrip * kCompositeUnit;
  for (const PixelRect& r : rects) {
    for (int y = r.y; y < r.y + r.height; y += height) {
      strips.push_back({r.x, y, r.width, std::min(height, r.y + r.height - y)});
    }
  }
  return strips;
}

// Error when a coded rectangle does not lie on the coding grid.
Status checkOnCodingGrid(const std::vector<PixelRect>& coded, int width, int height) {
  for (const PixelRect& r : coded) {
    if (toCodingGrid(r, width, height) != r) {
      return Status::Error("a coded rectangle of the composite is off the coding grid");
    }
  }
  return Status::Ok();
}

// Coefficient arrays of the whole composite in `out`'s image pool. Called
// inside `guarded`: plain C state only.
jvirt_barray_ptr* newBlockArrays(jpeg_compress_struct& out, const BlockGrid& grid) {
  j_common_ptr owner = reinterpret_cast<j_common_ptr>(&out);
  auto* arrays = static_cast<jvirt_barray_ptr*>(
      (*out.mem->alloc_small)(owner, JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * 3));
  for (int c = 0; c < 3; ++c) {
    arrays[c] = (*out.mem->request_virt_barray)(owner, JPOOL_IMAGE, TRUE, grid.columns,
                                                grid.rows,
                                                static_cast<JDIMENSION>(c == 0 ? 2 : 1));
  }
  return arrays;
}

// Appends the row pointers of `arrays` (of `owner`'s pool) to `rowsOut`,
// reserved beforehand. Called inside `guarded`: plain C state only.
void takeBlockRows(j_common_ptr owner, jvirt_barray_ptr* arrays, const BlockGrid& grid,
                   BlockRows* rowsOut) {
  for (int c = 0; c < 3; ++c) {
    for (JDIMENSION r = 0; r < grid.rows; ++r) {
      rowsOut[c].push_back((*owner->mem->access_virt_barray)(owner, arrays[c], r, 1, TRUE)[0]);
    }
  }
}

// Codes the strips of every coded rectangle into `rows` on up to eight
// threads; the last strip's error when any fails.
Status codeStrips(const RgbImage& canvas, const std::vector<PixelRect>& coded,
                  BlockRows (&rows)[3], const BlockGrid& grid) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  int codedUnits = 0;
  for (const PixelRect& r : coded) codedUnits += (r.height + kCompositeUnit - 1) / kCompositeUnit;
  const int unitsPerStrip = std::max(1, codedUnits / static_cast<int>(2 * threads));
  const std::vector<Strip> strips = stripsOf(coded, unitsPerStrip);
  std::vector<Status> results(strips.size(), Status::Ok());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < strips.size();) {
      results[i] = codeStrip(canvas, strips[i], rows, grid);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::min<size_t>(threads, strips.size()); ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  Status status = Status::Ok();
  for (const Status& s : results) {
    if (!s.ok()) status = s;
  }
  return status;
}

}  // namespace

struct PreviousComposite::State {
  JpegErrors errors;
  jpeg_decompress_struct decoder{};
  FileBytes bytes;
  jvirt_barray_ptr* arrays = nullptr;
};

PreviousComposite::PreviousComposite(std::unique_ptr<State> state) : state_(std::move(state)) {}

PreviousComposite::~PreviousComposite() { jpeg_destroy_decompress(&state_->decoder); }

Result<std::unique_ptr<PreviousComposite>> PreviousComposite::open(const std::string& path,
                                                                   int width, int height) {
  auto bytes = readWhole(path);
  if (!bytes) return Status::Error("cannot read the previous composite " + path);
  auto state = std::make_unique<State>();
  state->bytes = std::move(*bytes);
  // Made first, so that the destructor always has a decoder to destroy.
  State* s = state.get();
  s->decoder.err = installErrors(s->errors);
  jpeg_create_decompress(&s->decoder);
  auto previous = std::unique_ptr<PreviousComposite>(new PreviousComposite(std::move(state)));

  JpegErrors expectedErrors;
  jpeg_compress_struct expected{};
  bool expectedMade = false;
  bool compatible = false;
  const bool ok = guarded(s->errors, [&] {
    jpeg_mem_src(&s->decoder, s->bytes.data.get(), s->bytes.size);
    jpeg_read_header(&s->decoder, TRUE);
    const jpeg_decompress_struct& d = s->decoder;
    if (d.image_width != static_cast<JDIMENSION>(width) ||
        d.image_height != static_cast<JDIMENSION>(height) || d.num_components != 3 ||
        d.jpeg_color_space != JCS_YCbCr) {
      return;
    }
    s->arrays = jpeg_read_coefficients(&s->decoder);
    // The tables this writer uses now, from a compressor set up the same way.
    expected.err = installErrors(expectedErrors);
    jpeg_create_compress(&expected);
    expectedMade = true;
    configure(expected, width, height, JCS_RGB);
    compatible = true;
    for (int c = 0; c < 3; ++c) {
      const jpeg_component_info& got = d.comp_info[c];
      const jpeg_component_info& want = expected.comp_info[c];
      compatible = compatible && got.h_samp_factor == want.h_samp_factor &&
                   got.v_samp_factor == want.v_samp_factor &&
                   sameTables(got.quant_table, expected.quant_tbl_ptrs[want.quant_tbl_no]);
    }
  });
  if (expectedMade) jpeg_destroy_compress(&expected);
  if (!ok) return Status::Error(jpegError("cannot read the previous composite", s->errors));
  if (!compatible) return Status::Error(path + " was not coded like a composite of this size");
  return previous;
}

PixelRect toCodingGrid(const PixelRect& rect, int width, int height) {
  const int left = std::max(0, rect.x / kCompositeUnit * kCompositeUnit);
  const int top = std::max(0, rect.y / kCompositeUnit * kCompositeUnit);
  const int right = std::min(width, (rect.x + rect.width + kCompositeUnit - 1) / kCompositeUnit *
                                        kCompositeUnit);
  const int bottom = std::min(height, (rect.y + rect.height + kCompositeUnit - 1) /
                                          kCompositeUnit * kCompositeUnit);
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

Status writeCompositeJpeg(const RgbImage& canvas, const std::vector<PixelRect>& coded,
                          PreviousComposite* previous, const std::string& path) {
  if (Status onGrid = checkOnCodingGrid(coded, canvas.width, canvas.height); !onGrid.ok()) {
    return onGrid;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Status::Error("cannot write " + path + ": " + std::strerror(errno));
  const BlockGrid grid = blockGrid(canvas.width, canvas.height);
  JpegErrors errors;
  jpeg_compress_struct out{};
  bool outMade = false;
  BlockRows* rowsOut = nullptr;
  BlockRows rows[3];
  // Reserved before the guarded part, which must not allocate C++ objects.
  for (int c = 0; c < 3; ++c) rows[c].reserve(grid.rows);
  rowsOut = rows;
  const bool started = guarded(errors, [&] {
    out.err = installErrors(errors);
    jpeg_create_compress(&out);
    outMade = true;
    jpeg_stdio_dest(&out, file);
    configure(out, canvas.width, canvas.height, JCS_RGB);
    jvirt_barray_ptr* arrays = nullptr;
    j_common_ptr owner = reinterpret_cast<j_common_ptr>(&out);
    if (previous != nullptr) {
      // The previous composite's arrays become this one's; coded
      // rectangles overwrite their blocks.
      arrays = previous->state_->arrays;
      owner = reinterpret_cast<j_common_ptr>(&previous->state_->decoder);
    } else {
      arrays = newBlockArrays(out, grid);
    }
    jpeg_write_coefficients(&out, arrays);
    takeBlockRows(owner, arrays, grid, rowsOut);
  });
  if (!started) {
    if (outMade) jpeg_destroy_compress(&out);
    std::fclose(file);
    return Status::Error(jpegError("cannot start the composite", errors));
  }

  Status status = codeStrips(canvas, coded, rows, grid);
  const bool finished = status.ok() && guarded(errors, [&] { jpeg_finish_compress(&out); });
  jpeg_destroy_compress(&out);
  const bool closed = std::fclose(file) == 0;
  if (!status.ok()) return status;
  if (!finished) return Status::Error(jpegError("cannot write the composite", errors));
  if (!closed) return Status::Error("cannot write " + path + ": " + std::strerror(errno));
  return Status::Ok();
}

}  // namespace mureval
