// GIF through giflib: the first frame, on the part of the logical screen
// that it covers; its transparent pixels are black. Later frames are not read.

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_readers.h"
#include "platform/linux/image/row_collector.h"

namespace mureval {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

int readGifBytes(GifFileType* gif, GifByteType* buffer, int length) {
  auto* file = static_cast<PictureFile*>(gif->UserData);
  const long n = file->read(buffer, static_cast<size_t>(length));
  return n < 0 ? 0 : static_cast<int>(n);
}

Status gifError(int code) {
  const char* text = GifErrorString(code);
  return Status::Error(std::string("GIF: ") + (text != nullptr ? text : "unreadable file"));
}

// The transparent colour index from a graphic control block, or -1.
int transparentIndex(const GifByteType* block) {
  if (block == nullptr || block[0] < 4) return -1;
  return (block[1] & 0x01) != 0 ? block[4] : -1;
}

// Reads records up to the first frame's descriptor; its transparent index or an error.
Result<int> findFirstFrame(GifFileType* gif) {
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return gifError(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return Status::Error("GIF: the file holds no picture");
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return gifError(gif->Error);
      return transparent;
    }
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gifError(gif->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparentIndex(block);
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gifError(gif->Error);
    }
  }
}

// The part of the logical screen that a frame covers.
struct Window {
  int left, top, width, height;
};

Window coveredPart(const GifFileType& gif) {
  const GifImageDesc& f = gif.Image;
  const int left = std::max(f.Left, 0), top = std::max(f.Top, 0);
  const int right = std::min(f.Left + f.Width, gif.SWidth);
  const int bottom = std::min(f.Top + f.Height, gif.SHeight);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// The frame's colour indexes inside `window`, one byte each, rows top to bottom.
Result<std::vector<GifPixelType>> readIndexes(GifFileType* gif, const Window& window) {
  const GifImageDesc& frame = gif->Image;
  std::vector<GifPixelType> indexes, line;
  try {
    indexes.resize(static_cast<size_t>(window.width) * window.height);
    line.resize(static_cast<size_t>(frame.Width));
  } catch (const std::bad_alloc&) {
    return outOfMemory(window.width, window.height);
  }
  // Interlaced frames send rows in four passes: every 8th from 0, every 8th
  // from 4, every 4th from 2, every 2nd from 1.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (frame.Interlace ? 4 : 1); ++pass) {
    for (int y = frame.Interlace ? kStart[pass] : 0; y < frame.Height;
         y += frame.Interlace ? kStep[pass] : 1) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return gifError(gif->Error);
      const int row = frame.Top + y - window.top;
      if (row < 0 || row >= window.height) continue;
      std::copy_n(line.begin() + (window.left - frame.Left), window.width,
                  indexes.begin() + static_cast<long>(row) * window.width);
    }
  }
  return indexes;
}

}  // namespace

Result<RgbImage> readGif(PictureFile& file, int coverWidth, int coverHeight,
                         RowListener* listener) {
  int error = 0;
  GifHandle gif(DGifOpen(&file, readGifBytes, &error));
  if (!gif) return gifError(error);
  if (Status size = checkDimensions(gif->SWidth, gif->SHeight); !size.ok()) return size;
  Result<int> transparent = findFirstFrame(gif.get());
  if (!transparent.ok()) return transparent.status();
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr) return Status::Error("GIF: the picture has no colour table");
  if (Status size = checkDimensions(frame.Width, frame.Height); !size.ok()) return size;
  const Window window = coveredPart(*gif);
  if (window.width == 0 || window.height == 0) {
    return Status::Error("GIF: the picture lies outside its screen");
  }
  Result<std::vector<GifPixelType>> indexes = readIndexes(gif.get(), window);
  if (!indexes.ok()) return indexes.status();
  auto collector = RowCollector::create(
      window.width, window.height,
      coverReductionFactor(window.width, window.height, coverWidth, coverHeight), false,
      listener);
  if (!collector) return outOfMemory(window.width, window.height);
  const GifPixelType* index = indexes->data();
  for (int y = 0; y < window.height; ++y) {
    uint32_t* row = collector->row();
    for (int x = 0; x < window.width; ++x, ++index) {
      row[x] = 0xFF000000u;  // black where transparent or past the colour table
      if (*index >= colours->ColorCount || *index == *transparent) continue;
      const GifColorType& c = colours->Colors[*index];
      row[x] |= uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
    }
    collector->commit();
  }
  return collector->take();
}

}  // namespace mureval
