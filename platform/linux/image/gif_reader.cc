// GIF through giflib: the first frame, drawn on the logical screen; what it
// leaves uncovered or transparent is black. Later frames are not read.

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/image/image_readers.h"

namespace mureval {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

std::string gifError(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text != nullptr ? text : "unreadable file");
}

// The transparent colour index from a graphic control block, or -1.
int transparentIndex(const GifByteType* block) {
  if (block == nullptr || block[0] < 4) return -1;
  return (block[1] & 0x01) != 0 ? block[4] : -1;
}

// Draws one line of colour indexes into the canvas row, clipped to it.
void drawLine(uint32_t* canvasRow, int canvasWidth, int left, const std::vector<GifPixelType>& line,
              const ColorMapObject& colours, int transparent) {
  for (int x = 0; x < static_cast<int>(line.size()); ++x) {
    const int cx = left + x;
    const int index = line[x];
    if (cx < 0 || cx >= canvasWidth || index == transparent || index >= colours.ColorCount)
      continue;
    const GifColorType& c = colours.Colors[index];
    canvasRow[cx] = 0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
  }
}

}  // namespace

DecodedImage readGif(int fd) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileHandle(fd, &error));  // owns fd now
  if (!gif) return decodeFailure(gifError(error));
  if (auto tooLarge = dimensionError(gif->SWidth, gif->SHeight)) return decodeFailure(*tooLarge);

  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
      return decodeFailure(gifError(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return decodeFailure("GIF: the file holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
        return decodeFailure(gifError(gif->Error));
      }
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparentIndex(block);
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
          return decodeFailure(gifError(gif->Error));
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return decodeFailure(gifError(gif->Error));
    break;
  }

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr) return decodeFailure("GIF: the picture has no colour table");
  if (auto tooLarge = dimensionError(frame.Width, frame.Height)) return decodeFailure(*tooLarge);
  auto canvas = RgbImage::allocate(gif->SWidth, gif->SHeight);
  if (!canvas) return decodeFailure("not enough memory for the picture");
  std::fill_n(canvas->pixels.get(), static_cast<size_t>(canvas->width) * canvas->height,
              0xFF000000u);

  // Interlaced frames send rows in four passes: every 8th from 0, every 8th
  // from 4, every 4th from 2, every 2nd from 1.
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStart[pass] : 0;
    const int step = frame.Interlace ? kStep[pass] : 1;
    for (int y = start; y < frame.Height; y += step) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) {
        return decodeFailure(gifError(gif->Error));
      }
      const int cy = frame.Top + y;
      if (cy < 0 || cy >= canvas->height) continue;
      drawLine(canvas->row(cy), canvas->width, frame.Left, line, *colours, transparent);
    }
  }
  return {std::move(canvas), {}};
}

}  // namespace mureval
