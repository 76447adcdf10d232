#pragma once

// Pictures made by the tests and written with the real encoders (libjpeg,
// libpng, giflib, libtiff), so the decoders see files like those downloaded.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mureval {

// Pixels as 0xAARRGGBB words, rows top to bottom.
struct TestPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// A picture whose pixel (x, y) is colour(x, y).
TestPicture paint(int width, int height, const std::function<uint32_t(int, int)>& colour);

enum class PngKind { kRgb, kRgba, kGrey, kPalette, kRgb16, kInterlaced };
enum class JpegKind { kBaseline, kProgressive, kGrey, kAdobeCmyk };

// How a TIFF is laid out: its orientation tag (0: none), 16x16 tiles
// instead of strips, and how many pages (each the same picture).
struct TiffLayout {
  int orientation = 0;
  bool tiled = false;
  int pages = 1;
};

// Each returns false when the file could not be written. A JPEG with an Exif
// orientation (1 to 8) carries it in an APP1 block; the pixels are stored as given.
bool writeJpeg(const std::string& path, const TestPicture& picture,
               JpegKind kind = JpegKind::kBaseline, int quality = 95, int exifOrientation = 0);
bool writePng(const std::string& path, const TestPicture& picture, PngKind kind = PngKind::kRgb);
// Colours beyond the first 255 distinct ones fall back to black; the
// transparent index (when used) is 255 and stands for alpha 0.
// `frames` > 1 repeats the picture as the frames of an animation.
bool writeGif(const std::string& path, const TestPicture& picture, bool interlaced,
              int frames = 1);
bool writeTiff(const std::string& path, const TestPicture& picture, bool withAlpha,
               const TiffLayout& layout = {});

// The bytes of a file, and a file made of bytes.
std::string readBytes(const std::string& path);
// The data of an Exif APP1 segment: "Exif\0\0", then IFD0 with one Orientation entry.
std::string exifBlock(int orientation);
bool writeBytes(const std::string& path, const std::string& bytes);

// Whether two 0xXXRRGGBB colours differ by at most `tolerance` in each channel.
bool nearColour(uint32_t a, uint32_t b, int tolerance);
std::string colourText(uint32_t colour);

// A fresh folder under the system's temporary folder, removed with its contents on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace mureval
