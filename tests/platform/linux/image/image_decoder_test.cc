/*
 * Checks picture decoding against files made during the run: a synthetic picture is painted,
 * written in a chosen format, decoded for a wanted cover size and probed at a few pixels. Four
 * differently coloured quarters make a turn, a mirroring or a lost half visible with only four
 * probes. Several tests also decode the same bytes from memory and compare the two results pixel
 * by pixel. Files to be refused are built by cutting or patching valid ones at fixed header
 * offsets, so those edits depend on the layout of each format.
 */
#include "platform/linux/image/image_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/linux/image/test_images.h"
#include "util/bytes.h"

namespace mureval {

namespace {

constexpr uint32_t kRed = 0xFFDC141E, kGreen = 0xFF14C828, kBlue = 0xFF1E3CE6, kWhite = 0xFFFFFFFF;

// Four flat quarters: red, green / blue, white.
uint32_t quarters(int x, int y, int width, int height) {
  // Halves are cut by integer division, so at 64x48 column 31 is still left and column 32 is
  // right, while rows 0 to 23 are the upper half.
  if (y < height / 2) return x < width / 2 ? kRed : kGreen;
  return x < width / 2 ? kBlue : kWhite;
}

class ImageDecoderTest : public testing::Test {
 protected:
  // Checks the colour in the middle of each quarter.
  static void expectQuarters(
      const RgbImage& image, int tolerance,
      const std::function<uint32_t(uint32_t)>& seen = [](uint32_t c) { return c; }) {
    // Sizes come from the decoded image, not from the painted one, so the same check works on
    // reduced results. For 64x48 the spots are (16,12), (48,12), (16,36) and (48,36), far enough
    // from the colour edges that lossy coding or averaging there does not disturb them.
    const int w = image.width, h = image.height;
    const struct {
      int x, y;
      uint32_t want;
    } kSpots[] = {{w / 4, h / 4, kRed},
                  {3 * w / 4, h / 4, kGreen},
                  {w / 4, 3 * h / 4, kBlue},
                  {3 * w / 4, 3 * h / 4, kWhite}};
    for (const auto& s : kSpots) {
      EXPECT_TRUE(nearColour(image.at(s.x, s.y), seen(s.want), tolerance))
          << "at " << s.x << "," << s.y << ": " << colourText(image.at(s.x, s.y)) << ", want "
          << colourText(seen(s.want));
    }
  }

  // The framework builds a new fixture object for each test, so file names may repeat between
  // tests.
  TempFolder folder_;
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The file's bytes decoded from memory give the same pixels as the file.
void expectSameFromMemory(const std::string& path, int w, int h, const RgbImage& fromFile) {
  // A failed ASSERT in this helper only returns from the helper; the calling test goes on with its
  // next statement.
  const Result<RgbImage> fromMemory = decodeImageData(bytesOf(readBytes(path)), w, h);
  ASSERT_TRUE(fromMemory.ok()) << fromMemory.message();
  // Both sizes must match before the pixels are compared: the length of the comparison comes from
  // the file's image, and a smaller image from memory would be read past its end.
  ASSERT_EQ(fromMemory->width, fromFile.width);
  ASSERT_EQ(fromMemory->height, fromFile.height);
  EXPECT_TRUE(std::equal(fromFile.pixels.get(),
                         fromFile.pixels.get() + size_t(fromFile.width) * fromFile.height,
                         fromMemory->pixels.get()));
}

// Takes the green channel as the grey level, so red 0xFFDC141E becomes 0xFF141414 and blue
// 0xFF1E3CE6 becomes 0xFF3C3C3C. White stays white.
uint32_t greyOf(uint32_t c) {
  const uint32_t g = (c >> 8) & 0xFF;
  return 0xFF000000u | g << 16 | g << 8 | g;
}

TEST_F(ImageDecoderTest, ReadsEachFormatByItsContent) {
  const TestPicture picture = paint(64, 48, [](int x, int y) { return quarters(x, y, 64, 48); });
  using Writer = std::function<bool(const std::string&)>;
  // The lossless formats must match exactly, with tolerance 0; only the JPEG cases allow a
  // difference. A null `seen` means the colours are expected unchanged. The writers hold `picture`
  // by reference, so they must run while this test's locals exist.
  const struct {
    const char* name;
    Writer write;
    int tolerance;
    uint32_t (*seen)(uint32_t);
  } kCases[] = {
      {"jpeg", [&](auto& p) { return writeJpeg(p, picture); }, 12, nullptr},
      {"progressive jpeg", [&](auto& p) { return writeJpeg(p, picture, JpegKind::kProgressive); },
       12, nullptr},
      {"grey jpeg", [&](auto& p) { return writeJpeg(p, picture, JpegKind::kGrey); }, 6, greyOf},
      {"adobe cmyk jpeg", [&](auto& p) { return writeJpeg(p, picture, JpegKind::kAdobeCmyk); }, 12,
       nullptr},
      {"png", [&](auto& p) { return writePng(p, picture); }, 0, nullptr},
      {"grey png", [&](auto& p) { return writePng(p, picture, PngKind::kGrey); }, 0, greyOf},
      {"palette png", [&](auto& p) { return writePng(p, picture, PngKind::kPalette); }, 0, nullptr},
      {"16-bit png", [&](auto& p) { return writePng(p, picture, PngKind::kRgb16); }, 0, nullptr},
      {"interlaced png", [&](auto& p) { return writePng(p, picture, PngKind::kInterlaced); }, 0,
       nullptr},
      {"gif", [&](auto& p) { return writeGif(p, picture, false); }, 0, nullptr},
      {"interlaced gif", [&](auto& p) { return writeGif(p, picture, true); }, 0, nullptr},
      {"tiff", [&](auto& p) { return writeTiff(p, picture, false); }, 0, nullptr},
      {"tiled tiff", [&](auto& p) { return writeTiff(p, picture, false, {.tiled = true}); }, 0,
       nullptr},
      {"multi-page tiff", [&](auto& p) { return writeTiff(p, picture, false, {.pages = 3}); }, 0,
       nullptr},
      {"animated gif", [&](auto& p) { return writeGif(p, picture, false, 3); }, 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The name says nothing: only the bytes tell the format.
    const std::string path = folder_.file(std::string(c.name) + ".dat");
    ASSERT_TRUE(c.write(path));
    // The cover size equals the painted size, so nothing is reduced and format handling is tested
    // apart from scaling.
    const Result<RgbImage> decoded = decodeImageFile(path, 64, 48);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 48);
    // A null pointer must not be passed on as `seen`: it would become an empty std::function,
    // which throws when called. Leaving the argument out selects the identity default instead.
    if (c.seen != nullptr)
      expectQuarters(*decoded, c.tolerance, c.seen);
    else
      expectQuarters(*decoded, c.tolerance);
    expectSameFromMemory(path, 64, 48, *decoded);
  }
}

// Laying a pixel over black multiplies each channel by its alpha: white at alpha 0x80 gives 255 *
// 128 / 255 = 128, hence 0xFF808080, and white at alpha 0 gives black. The result is expected with
// an opaque top byte in both cases.
TEST_F(ImageDecoderTest, LaysTransparencyOverBlack) {
  // Left half opaque red, right half transparent or half-transparent white.
  const auto halves = [](uint32_t right) {
    return paint(32, 16, [right](int x, int) { return x < 16 ? kRed : right; });
  };
  const struct {
    const char* name;
    std::function<bool(const std::string&)> write;
    uint32_t wantRight;
  } kCases[] = {
      {"rgba png", [&](auto& p) { return writePng(p, halves(0x80FFFFFF), PngKind::kRgba); },
       0xFF808080},
      {"palette png with tRNS",
       [&](auto& p) { return writePng(p, halves(0x00FFFFFF), PngKind::kPalette); }, 0xFF000000},
      {"gif with a transparent index",
       [&](auto& p) { return writeGif(p, halves(0x00FFFFFF), false); }, 0xFF000000},
      {"tiff with alpha", [&](auto& p) { return writeTiff(p, halves(0x80FFFFFF), true); },
       0xFF808080},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, whose name has no extension, so the format can only come
    // from the bytes just written.
    const std::string path = folder_.file("alpha");
    ASSERT_TRUE(c.write(path));
    const Result<RgbImage> decoded = decodeImageFile(path, 32, 16);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    // Column 4 lies in the opaque half and must be exact, so transparency handling may not touch
    // opaque pixels. Column 28 lies in the other half, where a difference of 1 is left for
    // rounding the blend.
    EXPECT_TRUE(nearColour(decoded->at(4, 8), kRed, 0))
        << colourText(decoded->at(4, 8));
    EXPECT_TRUE(nearColour(decoded->at(28, 8), c.wantRight, 1))
        << colourText(decoded->at(28, 8));
  }
}

// The eighth is chosen so that both sides cover the request. For 201x150, 1/8 gives a width of
// 200, one too few, so 2/8 gives 400x300; for 300x100 the height would be content with 1/8, but
// the width is not.
TEST_F(ImageDecoderTest, LargeJpegIsDecodedAtTheSmallestEighthThatCovers) {
  const TestPicture picture =
      paint(1600, 1200, [](int x, int y) { return quarters(x, y, 1600, 1200); });
  const std::string path = folder_.file("large.jpg");
  ASSERT_TRUE(writeJpeg(path, picture));
  const struct {
    int coverWidth, coverHeight, wantWidth, wantHeight;
  } kCases[] = {
      {200, 150, 200, 150},                                // 1/8 exactly
      {201, 150, 400, 300},                                // one pixel more needs 2/8
      {300, 100, 400, 300},                                // the wider side decides
      {1000, 750, 1000, 750},                              // 5/8
      {1600, 1200, 1600, 1200}, {3000, 2000, 1600, 1200},  // larger screens get the full size
      {10, 10, 200, 150},                                  // 1/8 is the smallest DCT scale...
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.coverWidth << "x" << c.coverHeight);
    const Result<RgbImage> decoded = decodeImageFile(path, c.coverWidth, c.coverHeight);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    // ...below it whole-factor box averaging takes over, while still covering.
    const int factor =
        std::max(1, std::min(c.wantWidth / c.coverWidth, c.wantHeight / c.coverHeight));
    // The factor is the smaller of the two whole ratios, so neither side falls below the request.
    // For 10x10 it is min(200 / 10, 150 / 10) = 15, and 200x150 becomes 13x10 with the division
    // rounded down. For 3000x2000 both ratios are 0, and the lower bound of 1 avoids a division by
    // zero.
    EXPECT_EQ(decoded->width, c.wantWidth / factor);
    EXPECT_EQ(decoded->height, c.wantHeight / factor);
    // Pictures are not enlarged, so a request beyond 1600x1200 can only be covered up to the full
    // size.
    EXPECT_GE(decoded->width, std::min(c.coverWidth, 1600));
    EXPECT_GE(decoded->height, std::min(c.coverHeight, 1200));
    expectQuarters(*decoded, 12);
  }
}

TEST_F(ImageDecoderTest, LargePngIsAveragedWhileRead) {
  // One-pixel black and white checks: any sampling that skips pixels shows
  // black or white; an average gives mid grey everywhere.
  const TestPicture checks =
      paint(800, 600, [](int x, int y) { return (x + y) % 2 ? kWhite : 0xFF000000u; });
  const std::string path = folder_.file("checks.png");
  ASSERT_TRUE(writePng(path, checks));
  // Each 8x8 box holds 32 black and 32 white pixels, whose mean is 127.5. The tolerance of 1
  // around 0x80 accepts rounding either way.
  const Result<RgbImage> decoded = decodeImageFile(path, 100, 70);
  ASSERT_TRUE(decoded.ok()) << decoded.message();
  EXPECT_EQ(decoded->width, 100);  // factor 8, from the height: 600 / 70
  EXPECT_EQ(decoded->height, 75);
  // Odd steps visit both even and odd rows and columns, so an error confined to one parity would
  // still be met.
  for (int y = 0; y < 75; y += 7) {
    for (int x = 0; x < 100; x += 9) {
      ASSERT_TRUE(nearColour(decoded->at(x, y), 0xFF808080, 1))
          << x << "," << y << ": " << colourText(decoded->at(x, y));
    }
  }
}

// Counts the finished rows a decoder reports.
struct RowCounter final : RowListener {
  // Keeps the latest report, not a sum: `rows` is a running total, and 0 remains if the decoder
  // reports nothing.
  void rowsFinished(const RgbImage&, int rows) override { last = rows; }
  int last = 0;
};

TEST_F(ImageDecoderTest, TurnsOrientedPicturesUpright) {
  // Stored twice the size of the screen, so each is reduced by 2 while read:
  // only a cover turned with the picture gives exactly the screen's size.
  const TestPicture stored =
      paint(128, 64, [](int x, int y) { return quarters(x, y, 128, 64); });
  const uint32_t R = kRed, G = kGreen, B = kBlue, W = kWhite;
  // Upright corners (top left, top right, bottom left, bottom right) for each tag.
  const uint32_t kCorners[9][4] = {{}, {R, G, B, W}, {G, R, W, B}, {W, B, G, R}, {B, W, R, G},
                                   {R, B, G, W}, {B, R, W, G}, {W, G, B, R}, {G, W, R, B}};
  // The table of corners starts with an unused empty row so that the tag value indexes it
  // directly. For tag 6 the stored rows R G / B W are turned a quarter clockwise into B R / W G.
  for (const bool tiff : {false, true}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << (tiff ? "tiff " : "jpeg ") << orientation);
      const std::string path = folder_.file("oriented");
      ASSERT_TRUE(tiff ? writeTiff(path, stored, false, {.orientation = orientation})
                       : writeJpeg(path, stored, JpegKind::kBaseline, 95, orientation));
      EXPECT_EQ(pictureOrientation(path), orientation);
      // Tags 5 to 8 exchange the sides: the stored 128x64 becomes 64x128 upright, and half of that
      // is 32x64. Were the 32x64 cover applied to the stored sides unturned, the height of 64
      // would allow no reduction and the result would be 64x128.
      const bool sideways = orientation >= 5;
      const int w = sideways ? 32 : 64, h = sideways ? 64 : 32;
      RowCounter rows;
      const Result<RgbImage> decoded = decodeImageFile(path, w, h, &rows);
      ASSERT_TRUE(decoded.ok()) << decoded.message();
      // Rows are final as read only when nothing is turned afterwards.
      EXPECT_EQ(rows.last, orientation == 1 ? decoded->height : 0);
      ASSERT_EQ(decoded->width, w);
      ASSERT_EQ(decoded->height, h);
      expectSameFromMemory(path, w, h, *decoded);
      const int spots[4][2] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4},
                               {3 * w / 4, 3 * h / 4}};
      for (int i = 0; i < 4; ++i) {
        const uint32_t seen = decoded->at(spots[i][0], spots[i][1]);
        EXPECT_TRUE(nearColour(seen, kCorners[orientation][i], 12))
            << "corner " << i << ": " << colourText(seen);
      }
    }
  }
}

TEST_F(ImageDecoderTest, PicturesWithoutATagReadAsUpright) {
  const TestPicture picture = paint(16, 8, [](int x, int y) { return quarters(x, y, 16, 8); });
  const std::string jpeg = folder_.file("plain.jpg"), tiff = folder_.file("plain.tif"),
                    png = folder_.file("plain.png"), cut = folder_.file("cut.jpg");
  ASSERT_TRUE(writeJpeg(jpeg, picture));
  ASSERT_TRUE(writeTiff(tiff, picture, false));
  ASSERT_TRUE(writePng(png, picture));
  // The Exif block of a tagged JPEG, cut off inside it.
  ASSERT_TRUE(writeJpeg(cut, picture, JpegKind::kBaseline, 95, 6));
  ASSERT_TRUE(writeBytes(cut, readBytes(cut).substr(0, 30)));
  // The orientation query has no separate error value, so a format without the tag, a damaged tag
  // and a file that was not written all have to answer 1, which means nothing to turn.
  for (const std::string& path : {jpeg, tiff, png, cut, folder_.file("missing")}) {
    EXPECT_EQ(pictureOrientation(path), 1) << path;
  }
}

// A JPEG marker segment APP1 holding `data`.
std::string app1(const std::string& data) {
  // The length field counts its own two bytes but not the two marker bytes, and is stored high
  // byte first. Data of 41 bytes gives 43, written as 00 2B. Being 16 bits wide, it limits the
  // data to 65533 bytes.
  const size_t length = data.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xFF) + data;
}

// Only the first Exif APP1 segment counts, up to the largest a segment holds:
// APP1 segments of other data are skipped, and so is every later Exif segment.
TEST_F(ImageDecoderTest, FollowsOnlyTheFirstExifSegment) {
  const TestPicture picture = paint(64, 32, [](int x, int y) { return quarters(x, y, 64, 32); });
  const std::string plain = folder_.file("plain.jpg");
  ASSERT_TRUE(writeJpeg(plain, picture));
  const std::string image = readBytes(plain);
  // The explicit length keeps the zero byte inside the literal, which would otherwise end the
  // string: 28 characters, the zero and 12 more make 41.
  const std::string xmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
  // Padding with zeros after the Exif block brings the data to 65533 bytes, so the length field
  // takes its highest value, 0xFFFF. The block itself is unchanged and still carries tag 6.
  const std::string largest = exifBlock(6) + std::string(0xFFFF - 2 - exifBlock(6).size(), '\0');
  const struct {
    const char* name;
    std::vector<std::string> segments;
    int want;
  } kCases[] = {
      {"other data first", {xmp, exifBlock(6)}, 6},
      {"an upright one, then a turned one", {exifBlock(1), exifBlock(3)}, 1},
      {"the largest segment, then another", {largest, exifBlock(3)}, 6},
      {"too short for Exif, then Exif", {"Exi", exifBlock(5)}, 5},
      {"an empty one, then many", {"", exifBlock(8), exifBlock(6), exifBlock(6)}, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The first two bytes are the JPEG start marker and must stay in front; the segments go
    // directly behind it, before everything else the plain file holds.
    std::string bytes = image.substr(0, 2);
    for (const std::string& segment : c.segments) bytes += app1(segment);
    bytes += image.substr(2);
    const std::string path = folder_.file("segments.jpg");
    ASSERT_TRUE(writeBytes(path, bytes));
    // The decoded size only separates sideways from not sideways. Picking a later segment, such as
    // 6 instead of 8 or 3 instead of 1, shows up here and not in the width.
    EXPECT_EQ(pictureOrientation(path), c.want);
    const bool sideways = c.want >= 5;
    const Result<RgbImage> decoded = decodeImageFile(path, sideways ? 32 : 64, sideways ? 64 : 32);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(decoded->width, sideways ? 32 : 64);
    expectSameFromMemory(path, sideways ? 32 : 64, sideways ? 64 : 32, *decoded);
  }
}

// A file made from a valid one by a change of its bytes.
std::string patched(std::string bytes, size_t at, const std::string& with) {
  // As many bytes are overwritten as are put in, so the file keeps its length and later offsets
  // stay valid. `at` must lie within the string, or replace throws.
  return bytes.replace(at, with.size(), with);
}

TEST_F(ImageDecoderTest, RefusesWhatItCannotDecode) {
  const TestPicture picture = paint(64, 48, [](int x, int y) { return quarters(x, y, 64, 48); });
  ASSERT_TRUE(writeJpeg(folder_.file("good.jpg"), picture));
  ASSERT_TRUE(writePng(folder_.file("good.png"), picture));
  ASSERT_TRUE(writeGif(folder_.file("good.gif"), picture, false));
  ASSERT_TRUE(writeTiff(folder_.file("good.tif"), picture, false));
  const std::string jpeg = readBytes(folder_.file("good.jpg"));
  const std::string png = readBytes(folder_.file("good.png"));
  const std::string gif = readBytes(folder_.file("good.gif"));
  const std::string tiff = readBytes(folder_.file("good.tif"));
  // The search finds the baseline frame header, from which two cases are cut or patched. With
  // three components this segment takes 19 bytes: marker 2, length 2, precision 1, height and
  // width 4, component count 1 and 3 for each component. Cutting at sof + 19 therefore keeps the
  // whole header and no image data.
  const size_t sof = jpeg.find("\xFF\xC0", 2);
  ASSERT_NE(sof, std::string::npos);
  // Offsets in the PNG case: 8 bytes of signature, 4 of length, 4 of type and 13 of header data
  // put the checksum at 29. In a GIF the screen width and height follow the 6-byte signature.
  // 60000 is 0xEA60.
  const struct {
    const char* name;
    std::string bytes;  // the file's content
    bool makeFile = true;
  } kCases[] = {
      {"no file", "", false},
      {"empty file", ""},
      {"text named like a picture", "<html>not a picture</html>"},
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"jpeg header only", jpeg.substr(0, sof + 19)},
      {"png cut in half", png.substr(0, png.size() / 2)},
      {"gif cut in half", gif.substr(0, gif.size() / 2)},
      {"tiff cut in half", tiff.substr(0, tiff.size() / 2)},
      {"png with a broken checksum", patched(png, 29, std::string("\0\0\0\0", 4))},
      // SOF height and width (big-endian) at offsets 5 and 7 after the marker.
      {"jpeg of 60000x60000", patched(jpeg, sof + 5, "\xEA\x60\xEA\x60")},
      {"gif screen of 65535x65535", patched(gif, 6, "\xFF\xFF\xFF\xFF")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every file gets a .jpg name, whatever it holds, so the refusal has to come from the content.
    const std::string path = folder_.file(std::string(c.name) + ".jpg");
    if (c.makeFile) {
      ASSERT_TRUE(writeBytes(path, c.bytes));
    }
    const Result<RgbImage> decoded = decodeImageFile(path, 64, 48);
    EXPECT_FALSE(decoded.ok());
    EXPECT_FALSE(decoded.message().empty());
    // For the case without a file this decodes an empty buffer, which must fail with a message
    // too.
    const Result<RgbImage> fromMemory = decodeImageData(bytesOf(c.bytes), 64, 48);
    EXPECT_FALSE(fromMemory.ok());
    EXPECT_FALSE(fromMemory.message().empty());
  }
  // A path that names a folder has to be reported as an error as well.
  EXPECT_FALSE(decodeImageFile(folder_.path(), 64, 48).ok());
}

TEST_F(ImageDecoderTest, RefusesOversizedPngBeforeReadingPixels) {
  // A valid header of 70000x70000 with a fixed checksum and no pixel data:
  // the size alone must end the decode.
  const TestPicture tiny = paint(1, 1, [](int, int) { return kRed; });
  const std::string path = folder_.file("huge.png");
  ASSERT_TRUE(writePng(path, tiny));
  std::string bytes = readBytes(path);
  // The length is given because the first byte is zero and would end the string at once. 70000 is
  // 0x00011170, stored high byte first.
  const std::string size("\x00\x01\x11\x70\x00\x01\x11\x70", 8);  // 70000, 70000
  bytes.replace(16, 8, size);
  // A PNG chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
  // offset 12, which ends at 29, where the checksum is stored. Without recomputing it the file
  // could be refused for the checksum, and the size limit would go untested.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
  const char crcBytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                            static_cast<char>(crc >> 8), static_cast<char>(crc)};
  bytes.replace(29, 4, crcBytes, 4);
  ASSERT_TRUE(writeBytes(path, bytes));
  const Result<RgbImage> decoded = decodeImageFile(path, 64, 48);
  EXPECT_FALSE(decoded.ok());
  // The text is checked because this file could fail for other reasons too; only this message
  // shows that the size ended the decode.
  EXPECT_NE(decoded.message().find("too large"), std::string::npos) << decoded.message();
}

}  // namespace

}  // namespace mureval
