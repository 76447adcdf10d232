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

// Each returns false when the file could not be written.
bool writeJpeg(const std::string& path, const TestPicture& picture,
               JpegKind kind = JpegKind::kBaseline, int quality = 95);
bool writePng(const std::string& path, const TestPicture& picture, PngKind kind = PngKind::kRgb);
// Colours beyond the first 255 distinct ones fall back to black; the
// transparent index (when used) is 255 and stands for alpha 0.
bool writeGif(const std::string& path, const TestPicture& picture, bool interlaced);
bool writeTiff(const std::string& path, const TestPicture& picture, bool withAlpha);

// The bytes of a file, and a file made of bytes.
std::string readBytes(const std::string& path);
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
