// Writes small valid pictures of every kind the readers take into
// <folder>/decode_<format>/, as seeds for the fuzz targets:
//   make_image_seeds build/fuzz/seeds
#include <gif_lib.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/linux/image/test_images.h"

namespace mureval {

namespace {

// Pixels are 0xAARRGGBB. Outside the corner the position sets each channel: (2, 5) gives red 80,
// green 250 and blue 140, so 0xFF50FA8C. A product above 255 carries into the lowest bit of the
// next channel up; red's carry meets the alpha bits, which are already set, so those pixels stay
// opaque.
uint32_t colours(int x, int y) {
  if (x < 4 && y < 4) return 0x00FFFFFF;  // a transparent corner, where the format has alpha
  return 0xFF000000u | static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 50) << 8 |
         static_cast<uint32_t>((x + y) * 20);
}

}  // namespace

}  // namespace mureval

// Exits with 2 on wrong usage, 1 at the first seed that cannot be written and 0 once the whole
// table is done. Seeds written before a failure stay on disk.
int main(int argc, char** argv) {
  using namespace mureval;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_image_seeds FOLDER\n");
    return 2;
  }
  const std::string root = argv[1];
  // At 12 by 9 the picture is larger than the 4 by 4 corner, so it holds both transparent and
  // opaque pixels. The writers below capture it by reference, so it must outlive the table.
  const TestPicture picture = paint(12, 9, colours);
  using Writer = std::function<bool(const std::string&)>;
  const struct {
    // Picks the folder, so two formats can share a seed name, as jpeg and png do with "grey".
    const char* format;
    const char* name;
    Writer write;
  } kSeeds[] = {
      {"jpeg", "baseline", [&](auto& p) { return writeJpeg(p, picture); }},
      {"jpeg", "progressive",
       [&](auto& p) { return writeJpeg(p, picture, JpegKind::kProgressive); }},
      {"jpeg", "grey", [&](auto& p) { return writeJpeg(p, picture, JpegKind::kGrey); }},
      {"jpeg", "adobe-cmyk", [&](auto& p) { return writeJpeg(p, picture, JpegKind::kAdobeCmyk); }},
      {"jpeg", "exif-rotated",
       [&](auto& p) { return writeJpeg(p, picture, JpegKind::kBaseline, 95, 6); }},
      {"png", "rgb", [&](auto& p) { return writePng(p, picture); }},
      {"png", "rgba", [&](auto& p) { return writePng(p, picture, PngKind::kRgba); }},
      {"png", "grey", [&](auto& p) { return writePng(p, picture, PngKind::kGrey); }},
      {"png", "palette-trns", [&](auto& p) { return writePng(p, picture, PngKind::kPalette); }},
      {"png", "rgb16", [&](auto& p) { return writePng(p, picture, PngKind::kRgb16); }},
      {"png", "interlaced", [&](auto& p) { return writePng(p, picture, PngKind::kInterlaced); }},
      {"gif", "plain", [&](auto& p) { return writeGif(p, picture, false); }},
      {"gif", "interlaced", [&](auto& p) { return writeGif(p, picture, true); }},
      {"gif", "animated", [&](auto& p) { return writeGif(p, picture, false, 3); }},
      {"tiff", "strips", [&](auto& p) { return writeTiff(p, picture, false); }},
      {"tiff", "alpha", [&](auto& p) { return writeTiff(p, picture, true); }},
      {"tiff", "tiled", [&](auto& p) { return writeTiff(p, picture, false, {.tiled = true}); }},
      {"tiff", "pages", [&](auto& p) { return writeTiff(p, picture, false, {.pages = 3}); }},
      {"tiff", "oriented",
       [&](auto& p) { return writeTiff(p, picture, false, {.orientation = 8}); }},
  };
  for (const auto& seed : kSeeds) {
    const std::string folder = root + "/decode_" + seed.format;
    // Succeeds when the folder is already there, which it is from a format's second seed on, and
    // creates the root as well if needed.
    std::filesystem::create_directories(folder);
    if (!seed.write(folder + "/" + seed.name)) {
      std::fprintf(stderr, "cannot write the %s seed %s\n", seed.format, seed.name);
      return 1;
    }
  }
  return 0;
}
