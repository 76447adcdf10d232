#include "platform/linux/desktop/fitted_picture.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_decoder.h"
#include "platform/linux/desktop/xdg_folders.h"

namespace mureval {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes `image` as an 8-bit RGB PNG; fast compression, the file is a cache.
Status writePng(const RgbImage& image, const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
  if (!file) return Status::Error("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Status::Error("not enough memory to write the picture");
  }
  std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
  // libpng reports its errors by longjmp; nothing here needs unwinding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Status::Error("cannot write " + path);
  }
  png_init_io(png, file.get());
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* pixels = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(pixels[x] >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(pixels[x] >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(pixels[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0) return Status::Error("cannot write " + path);
  return Status::Ok();
}

}  // namespace

namespace {

// The largest area's size: what the picture must still cover once reduced.
std::pair<int, int> largestArea(const std::vector<Screen>& areas) {
  int coverWidth = 0, coverHeight = 0;
  for (const Screen& a : areas) {
    coverWidth = std::max(coverWidth, a.width);
    coverHeight = std::max(coverHeight, a.height);
  }
  return {coverWidth, coverHeight};
}

// A copy of `image`, for a scaler that takes the picture it scales.
std::optional<RgbImage> copyOf(const RgbImage& image) {
  std::optional<RgbImage> copy = RgbImage::allocate(image.width, image.height);
  if (copy) {
    std::copy(image.pixels.get(),
              image.pixels.get() + static_cast<size_t>(image.width) * image.height,
              copy->pixels.get());
  }
  return copy;
}

}  // namespace

Result<RgbImage> decodeForAreas(std::span<const std::uint8_t> data,
                                const std::vector<Screen>& areas) {
  const auto [coverWidth, coverHeight] = largestArea(areas);
  return decodeImageData(data, coverWidth, coverHeight);
}

Status writeFittedPicture(const RgbImage& picture, const std::vector<Screen>& areas,
                          int canvasWidth, int canvasHeight, const std::string& target) {
  if (areas.empty() || canvasWidth <= 0 || canvasHeight <= 0) {
    return Status::Error("no screen to make the picture for");
  }
  std::optional<RgbImage> canvas = RgbImage::allocate(canvasWidth, canvasHeight);
  if (!canvas) return Status::Error("not enough memory for the picture");
  std::fill(canvas->pixels.get(),
            canvas->pixels.get() + static_cast<size_t>(canvasWidth) * canvasHeight, 0u);
  for (const Screen& area : areas) {
    if (area.width <= 0 || area.height <= 0) continue;
    std::optional<RgbImage> copy = copyOf(picture);
    if (!copy) return Status::Error("not enough memory for the picture");
    Result<RgbImage> scaled = scaleToCover(std::move(*copy), area.width, area.height);
    if (!scaled.ok()) return scaled.status();
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, canvasHeight); ++y) {
      for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, canvasWidth); ++x) {
        canvas->row(y)[x] = scaled->at(x - area.x, y - area.y);
      }
    }
  }
  const std::string temporary = target + ".part";
  unlink(temporary.c_str());  // Ignored: a left-over of an earlier run may be there, or not.
  if (Status written = writePng(*canvas, temporary); !written.ok()) {
    unlink(temporary.c_str());
    return written;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return Status::Error("cannot move the picture to " + target);
  }
  return Status::Ok();
}

Status writeFittedPicture(const std::string& source, const std::vector<Screen>& areas,
                          int canvasWidth, int canvasHeight, const std::string& target) {
  if (areas.empty() || canvasWidth <= 0 || canvasHeight <= 0) {
    return Status::Error("no screen to make the picture for");
  }
  const auto [coverWidth, coverHeight] = largestArea(areas);
  // Decoded once for every area.
  Result<RgbImage> decoded = decodeImageFile(source, coverWidth, coverHeight);
  if (!decoded.ok()) return decoded.status();
  return writeFittedPicture(*decoded, areas, canvasWidth, canvasHeight, target);
}

Result<std::string> fittedPicturePath(const EnvironmentLookup& env, const std::string& source) {
  const std::optional<std::string> cache = xdgCacheFolder(env);
  if (!cache) return Status::Error("no home folder for the picture");
  const std::filesystem::path folder = std::filesystem::path(*cache) / "mureval" / "desktop";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Status::Error("cannot create " + folder.string() + ": " + error.message());
  // Ignored: a folder that already existed keeps the mode it has.
  (void)chmod(folder.c_str(), 0700);
  const std::string name = std::filesystem::path(source).stem().string() + ".png";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // Ignored: an old picture that cannot go only takes room.
    if (entry.path().filename() != name) std::filesystem::remove(entry.path(), error);
  }
  return (folder / name).string();
}

}  // namespace mureval
