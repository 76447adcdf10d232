// One picture reader and the cover scaler after it, on any bytes. Built once
// per format (MUREVAL_FUZZ_READER names the reader). A decoded picture has
// every pixel written (each reader makes every pixel opaque; an untouched one
// is 0), rows are reported finished top to bottom within the picture, what
// decodes also scales, and the bytes read from memory give what the same
// bytes in a file give.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "platform/linux/image/cover_scaler.h"
#include "platform/linux/image/image_readers.h"

namespace mureval {

namespace {

constexpr int kCoverWidth = 97, kCoverHeight = 61;

// The input as a file the readers can open: one in-memory file, rewritten each time.
std::string fileWith(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("picture", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  return "/proc/self/fd/" + std::to_string(fd);
}

// Checks that finished rows only grow and stay inside the picture.
class RowCheck final : public RowListener {
 public:
  void rowsFinished(const RgbImage& image, int rows) override {
    FUZZ_CHECK(rows > rows_ && rows <= image.height);
    rows_ = rows;
  }

 private:
  int rows_ = 0;
};

// The size and an FNV-1a hash of the pixels.
struct Digest {
  int width, height;
  uint64_t hash;
  bool operator==(const Digest&) const = default;
};

Digest digestOf(const RgbImage& image) {
  uint64_t hash = 14695981039346656037u;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) hash = (hash ^ image.at(x, y)) * 1099511628211u;
  }
  return {image.width, image.height, hash};
}

}  // namespace

}  // namespace mureval

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mureval;
  Result<PictureFile> file = PictureFile::open(fileWith(data, size));
  FUZZ_CHECK(file.ok());
  RowCheck rows;
  Result<RgbImage> image = MUREVAL_FUZZ_READER(*file, kCoverWidth, kCoverHeight, &rows);
  std::optional<Digest> fromFile;
  if (!image.ok()) {
    FUZZ_CHECK(!image.message().empty());
  } else {
    FUZZ_CHECK(image->width > 0 && image->height > 0);
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) FUZZ_CHECK(image->at(x, y) >> 24 == 0xFF);
    }
    fromFile = digestOf(*image);
    Result<RgbImage> scaled = scaleToCover(std::move(*image), kCoverWidth, kCoverHeight);
    FUZZ_CHECK(scaled.ok());
    FUZZ_CHECK(scaled->width == kCoverWidth && scaled->height == kCoverHeight);
  }
  image = Status::Error("released");  // one picture at a time, within the memory budget

  PictureFile memory = PictureFile::inMemory({data, size}, "input");
  RowCheck memoryRows;
  const Result<RgbImage> fromMemory =
      MUREVAL_FUZZ_READER(memory, kCoverWidth, kCoverHeight, &memoryRows);
  FUZZ_CHECK(fromMemory.ok() == fromFile.has_value());
  if (fromMemory.ok()) FUZZ_CHECK(digestOf(*fromMemory) == *fromFile);
  return 0;
}
