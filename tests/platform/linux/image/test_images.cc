/*
 * Paints pictures in memory and encodes them as JPEG, PNG, GIF or TIFF files in varied layouts. A
 * picture leaves paint as 0xAARRGGBB words; each writer splits the words into channels with the
 * small helpers below, arranges the samples as its format wants and hands them to the codec
 * library. A writer opens and closes its own file, so calls share no state, and it returns false
 * when the file can't be opened. The remaining functions move raw bytes, compare and print
 * colours, and keep a temporary folder.
 */
#include "tests/platform/linux/image/test_images.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <jpeglib.h>

namespace mureval {

namespace {

// These four split a 0xAARRGGBB word: 0x80FF4020 gives alpha 128, red 255, green 64 and blue 32.
uint8_t red(uint32_t p) { return (p >> 16) & 0xFF; }
uint8_t green(uint32_t p) { return (p >> 8) & 0xFF; }
uint8_t blue(uint32_t p) { return p & 0xFF; }
uint8_t alpha(uint32_t p) { return p >> 24; }

}  // namespace

TestPicture paint(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  TestPicture picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    // Rows lie one after another, so in a picture 10 wide pixel (3, 2) is word 23. The cast comes
    // before the product so that it is computed as size_t, not int.
    for (int x = 0; x < width; ++x) picture.argb[static_cast<size_t>(y) * width + x] = colour(x, y);
  }
  return picture;
}

// An Exif block holding only IFD0 with one Orientation entry, little-endian.
std::string exifBlock(int orientation) {
  // The explicit length 24 keeps the zero bytes, at which a plain C string would end. After the
  // Exif header come the TIFF header with IFD0 at offset 8, an entry count of 1, then tag 0x0112,
  // type 3 (SHORT) and value count 1. The orientation's low byte follows, and the finished block
  // is 32 bytes long.
  std::string block("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
  block += static_cast<char>(orientation);
  block += std::string(7, '\0');  // the rest of the value, then no next IFD
  return block;
}

bool writeJpeg(const std::string& path, const TestPicture& picture, JpegKind kind, int quality,
               int exifOrientation) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = picture.width;
  cinfo.image_height = picture.height;
  const bool grey = kind == JpegKind::kGrey, cmyk = kind == JpegKind::kAdobeCmyk;
  cinfo.input_components = grey ? 1 : cmyk ? 4 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; quality and progression come
  // after, since this call would overwrite them. For CMYK input libjpeg also turns on the Adobe
  // marker here.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (kind == JpegKind::kProgressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
  if (exifOrientation != 0) {
    const std::string exif = exifBlock(exifOrientation);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      static_cast<unsigned>(exif.size()));
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(picture.width) * cinfo.input_components);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.at(x, y);
      JSAMPLE* out = &row[static_cast<size_t>(x) * cinfo.input_components];
      if (grey) {
        // Green alone stands for the grey level, which is exact only where red, green and blue are
        // equal.
        out[0] = green(p);
      } else if (cmyk) {
        // Adobe's writers store ink inverted: 255 - cyan ink is the red level,
        // and 255 means no black ink.
        out[0] = red(p), out[1] = green(p), out[2] = blue(p), out[3] = 255;
      } else {
        out[0] = red(p), out[1] = green(p), out[2] = blue(p);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
  return std::fclose(file) == 0;
}

bool writePng(const std::string& path, const TestPicture& picture, PngKind kind) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where the write structures and the file
  // are released.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  std::map<uint32_t, int> palette;
  int type = PNG_COLOR_TYPE_RGB, depth = 8;
  switch (kind) {
    case PngKind::kRgba:
      type = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    case PngKind::kGrey:
      type = PNG_COLOR_TYPE_GRAY;
      break;
    case PngKind::kPalette:
      type = PNG_COLOR_TYPE_PALETTE;
      break;
    case PngKind::kRgb16:
      depth = 16;
      break;
    default:
      break;
  }
  png_set_IHDR(png, info, picture.width, picture.height, depth, type,
               kind == PngKind::kInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (kind == PngKind::kPalette) {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (uint32_t p : picture.argb) {
      // The key is the whole word, so one colour with two alpha values takes two entries. Indexes
      // are 8 bits wide, hence at most 256 entries.
      if (palette.count(p) != 0 || palette.size() >= 256) continue;
      palette[p] = static_cast<int>(colours.size());
      colours.push_back({red(p), green(p), blue(p)});
      alphas.push_back(alpha(p));
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    // tRNS holds one alpha for each palette entry in the same order; like PLTE it must be set
    // before png_write_info writes the header chunks.
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  png_write_info(png, info);
  const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : type == PNG_COLOR_TYPE_RGB ? 3 : 1;
  const int bytesPerSample = depth / 8;
  // The whole image is kept because Adam7 passes over it several times. The outer vector has its
  // final size from the start and each row is complete before its pointer is taken, so the
  // pointers stay valid.
  std::vector<std::vector<png_byte>> rows(picture.height);
  std::vector<png_bytep> pointers;
  for (int y = 0; y < picture.height; ++y) {
    auto& row = rows[y];
    row.reserve(static_cast<size_t>(picture.width) * channels * bytesPerSample);
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.at(x, y);
      if (kind == PngKind::kPalette) {
        // A colour that found no room in the palette is added to the map here with value 0 and so
        // takes the first entry's colour.
        row.push_back(static_cast<png_byte>(palette[p]));
        continue;
      }
      const uint8_t samples[4] = {channels == 1 ? green(p) : red(p), green(p), blue(p), alpha(p)};
      for (int i = 0; i < channels; ++i) {
        row.push_back(samples[i]);
        if (bytesPerSample == 2) row.push_back(samples[i]);  // 16-bit: s * 257
      }
    }
    pointers.push_back(row.data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

bool writeGif(const std::string& path, const TestPicture& picture, bool interlaced, int frames) {
  std::map<uint32_t, int> index;
  std::vector<GifColorType> colours;
  bool transparent = false;
  std::vector<GifPixelType> pixels;
  for (uint32_t p : picture.argb) {
    if (alpha(p) == 0) {
      transparent = true;
      // Index 255 is kept for transparency, so real colours use 0 to 254. Only alpha 0 counts: a
      // half-transparent pixel is stored as an opaque colour.
      pixels.push_back(255);
      continue;
    }
    auto it = index.find(p);
    if (it == index.end()) {
      if (colours.size() >= 255) {
        pixels.push_back(0);
        continue;
      }
      it = index.emplace(p, static_cast<int>(colours.size())).first;
      colours.push_back({red(p), green(p), blue(p)});
    }
    pixels.push_back(static_cast<GifPixelType>(it->second));
  }
  // giflib accepts only colour maps whose size is a power of two, so the table is filled up to 256
  // with black.
  colours.resize(256, GifColorType{0, 0, 0});
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  // Graphics control extensions belong to GIF89a, and the version is written with the screen
  // descriptor, so it is chosen before that call.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK;
  for (int frame = 0; frame < frames; ++frame) {
    // Transparency and, in an animation, a delay of 0.1 s.
    if (transparent || frames > 1) {
      // The bytes are the flags (bit 0: transparency in use), the delay in hundredths of a second,
      // low byte first, and the transparent index. The block governs only the next image, so it is
      // written again for each frame.
      const GifByteType control[4] = {static_cast<GifByteType>(transparent ? 0x01 : 0),
                                      static_cast<GifByteType>(frames > 1 ? 10 : 0), 0, 255};
      ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, interlaced, nullptr) ==
                   GIF_OK;
    // giflib stores lines in the order given, so interlacing is done here. With 10 rows the passes
    // send 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
      for (int y = interlaced ? kStart[pass] : 0; ok && y < picture.height;
           y += interlaced ? kStep[pass] : 1) {
        ok = EGifPutLine(gif, &pixels[static_cast<size_t>(y) * picture.width], picture.width) ==
             GIF_OK;
      }
    }
  }
  // The screen descriptor call made its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
  // Closing stands first in the condition so that it happens even after an earlier call failed.
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

namespace {

// Writes the tags and pixels of one page and leaves ending the page to writeTiff. The tags are set
// anew for each page because TIFFWriteDirectory starts the next one with an empty directory.
bool writeTiffPage(TIFF* tiff, const TestPicture& picture, bool withAlpha,
                   const TiffLayout& layout) {
  const uint16_t channels = withAlpha ? 4 : 3;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (layout.orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
  if (layout.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  }
  if (withAlpha) {
    // Unassociated alpha means the colours are not multiplied by it, which matches the words in
    // TestPicture.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // The samples of pixel (x, y), zero outside the picture (the padding of edge tiles).
  const auto put = [&](uint8_t* out, int x, int y) {
    const bool inside = x < picture.width && y < picture.height;
    const uint32_t p = inside ? picture.at(x, y) : 0;
    out[0] = red(p), out[1] = green(p), out[2] = blue(p);
    if (withAlpha) out[3] = alpha(p);
  };
  bool ok = true;
  if (layout.tiled) {
    // A tile is always written whole. In a picture 20 wide the second tile covers columns 16 to
    // 31, and put fills 20 to 31 with zeros.
    std::vector<uint8_t> tile(16 * 16 * channels);
    for (int ty = 0; ok && ty < picture.height; ty += 16) {
      for (int tx = 0; ok && tx < picture.width; tx += 16) {
        for (int i = 0; i < 256; ++i) {
          // Index i runs along the tile's rows: 35 is column 3 of row 2.
          put(&tile[static_cast<size_t>(i) * channels], tx + i % 16, ty + i / 16);
        }
        ok = TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) >= 0;
      }
    }
    return ok;
  }
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * channels);
  for (int y = 0; ok && y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) put(&row[static_cast<size_t>(x) * channels], x, y);
    ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  return ok;
}

}  // namespace

bool writeTiff(const std::string& path, const TestPicture& picture, bool withAlpha,
               const TiffLayout& layout) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  bool ok = true;
  for (int page = 0; ok && page < layout.pages; ++page) {
    // The first failure ends the loop, yet the file is still closed below.
    ok = writeTiffPage(tiff, picture, withAlpha, layout) && TIFFWriteDirectory(tiff) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool nearColour(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    // The channels become int first, so that the difference can be negative. The limit is
    // inclusive and alpha is ignored: 250 and 255 match with a tolerance of 5.
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

std::string colourText(uint32_t colour) {
  char text[16];
  // Alpha is masked off, so 0xFF00C8FF prints as #00C8FF.
  std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
  return text;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mureval-x11-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string. On failure
  // path_ stays empty, and the destructor then removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace mureval
