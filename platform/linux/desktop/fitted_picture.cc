/*
 * Builds a PNG with the picture already scaled and cropped for each screen area, and works out
 * where that file goes. Both forms of writeFittedPicture end in the one that takes decoded pixels:
 * the path form decodes first, while a caller with bytes in memory passes on what decodeForAreas
 * gave. Either way largestArea sets the size to decode for, so one decoded picture serves every
 * area.
 */
#include "platform/linux/desktop/fitted_picture.h"

#include <algorithm>
#include <filesystem>

#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_decoder.h"
#include "platform/linux/image/png_writer.h"
#include "platform/linux/posix/atomic_file.h"
#include "platform/linux/posix/environment.h"
#include "platform/linux/posix/folders.h"

namespace mureval {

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
    // An area without extent is skipped, so that it does not fail the others.
    if (area.width <= 0 || area.height <= 0) continue;
    std::optional<RgbImage> copy = copyOf(picture);
    if (!copy) return Status::Error("not enough memory for the picture");
    if (Status drawn = drawCovering(*canvas, std::move(*copy),
                                    {area.x, area.y, area.width, area.height});
        !drawn.ok()) {
      return drawn;
    }
  }
  // Reached only once the drawing is done, so an earlier failure leaves the file at target as it
  // was.
  return replaceFileWrittenBy(target, newFileMode(), [&](const std::string& temporary) {
    return writePng(*canvas, temporary);
  });
}

Status writeFittedPicture(const std::string& source, const std::vector<Screen>& areas,
                          int canvasWidth, int canvasHeight, const std::string& target) {
  // The pixel form checks this again, but testing it here saves decoding a picture that has
  // nowhere to go.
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
  if (Status made = makeFolders(folder.string(), 0700); !made.ok()) return made;
  std::error_code error;
  // Only the last extension is replaced: "/a/photo.jpg" gives "photo.png", and "/a/b.c.jpg" gives
  // "b.c.png".
  const std::string name = std::filesystem::path(source).stem().string() + ".png";
  // The file of the same name stays, for the later write to replace. If the folder cannot be
  // opened, the iterator starts at its end and nothing is removed.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // Ignored: an old picture that cannot go only takes room.
    if (entry.path().filename() != name) std::filesystem::remove(entry.path(), error);
  }
  return (folder / name).string();
}

}  // namespace mureval
