/*
 * Opens a picture from a path or from bytes in memory, recognises its format by its first bytes
 * and hands it to the matching reader. PictureFile hides the difference between the two sources,
 * so readers see one interface for reading, seeking and rereading. The decode functions check the
 * cover size first, then build a PictureFile, and decodePicture chooses the reader. The format
 * test reads through readAt, which leaves the read position alone, so the chosen reader still
 * starts at byte 0.
 */
#include "platform/linux/image/image_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/linux/image/image_readers.h"

namespace mureval {

namespace {

enum class ImageKind { kUnknown, kJpeg, kPng, kGif, kTiff };

// Each test checks `size` before comparing, so content shorter than a signature never matches it:
// the five bytes "GIF89" give kUnknown.
ImageKind kindOfContent(const unsigned char* head, size_t size) {
  const auto startsWith = [&](const char* magic, size_t length) {
    return size >= length && std::memcmp(head, magic, length) == 0;
  };
  if (startsWith("\xFF\xD8\xFF", 3)) return ImageKind::kJpeg;
  if (startsWith("\x89PNG\r\n\x1A\n", 8)) return ImageKind::kPng;
  if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) return ImageKind::kGif;
  // Classic and big TIFF, in either byte order. The lengths count the NULs.
  // NOLINTNEXTLINE(bugprone-string-literal-with-embedded-nul): lengths given
  if (startsWith("II*\0", 4) || startsWith("MM\0*", 4) || startsWith("II+\0", 4) ||
      startsWith("MM\0+", 4)) {  // NOLINT(bugprone-string-literal-with-embedded-nul)
    return ImageKind::kTiff;
  }
  return ImageKind::kUnknown;
}

}  // namespace

Result<PictureFile> PictureFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  // The object owns the descriptor from here on, so the error return below closes it. The size
  // stays 0 until fstat has supplied it.
  PictureFile file(fd, path, 0);
  struct stat info {};
  // Opening a directory for reading succeeds, so the file type has to be tested separately.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return Status::Error(path + " is not a regular file");
  }
  file.size_ = static_cast<size_t>(info.st_size);
  return file;
}

// A descriptor of -1 marks a picture in memory, and the other methods branch on it. The bytes are
// not copied: `data` must outlive the returned object.
PictureFile PictureFile::inMemory(std::span<const std::uint8_t> data, std::string name) {
  PictureFile file(-1, std::move(name), data.size());
  file.memory_ = data;
  return file;
}

PictureFile::PictureFile(PictureFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      size_(other.size_),
      memory_(other.memory_),
      offset_(other.offset_),
      stream_(other.stream_) {
  // Without clearing both handles, the destructors of the two objects would close the same
  // descriptor or stream twice.
  other.fd_ = -1;
  other.stream_ = nullptr;
}

PictureFile::~PictureFile() {
  if (stream_ != nullptr) std::fclose(stream_);  // closes fd_ too
  else if (fd_ >= 0) close(fd_);
}

// May return fewer bytes than asked for; 0 means the end and a negative value an error. Reads
// interrupted by a signal are repeated.
long PictureFile::read(void* buffer, size_t length) {
  if (fd_ < 0) {
    const long n = readAt(buffer, length, offset_);
    offset_ += static_cast<size_t>(n);
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

long PictureFile::readAt(void* buffer, size_t length, size_t offset) {
  if (fd_ < 0) {
    // This test must precede the subtraction, which would wrap around for an offset past the end.
    // With 10 bytes, offset 8 and length 4, two bytes are copied.
    if (offset >= memory_.size()) return 0;
    const size_t n = std::min(length, memory_.size() - offset);
    std::memcpy(buffer, memory_.data() + offset, n);
    return static_cast<long>(n);
  }
  for (;;) {
    const ssize_t n = pread(fd_, buffer, length, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// In memory, a refused seek leaves the position unchanged. With 100 bytes, SEEK_END and -10 give
// 90, while -101 gives -1. After a seek past the end, read returns 0.
long long PictureFile::seek(long long offset, int whence) {
  if (fd_ >= 0) return lseek(fd_, static_cast<off_t>(offset), whence);
  long long base = 0;
  if (whence == SEEK_CUR) base = static_cast<long long>(offset_);
  else if (whence == SEEK_END) base = static_cast<long long>(memory_.size());
  else if (whence != SEEK_SET) return -1;
  // As lseek: before the start is an error, past the end is allowed.
  if (offset < -base || offset > std::numeric_limits<long long>::max() - base) return -1;
  offset_ = static_cast<size_t>(base + offset);
  return base + offset;
}

// The stream is made once, from the start of the file; later calls return it without rewinding. It
// takes over the descriptor and buffers ahead, so read and seek should not be mixed with its use.
std::FILE* PictureFile::stdio() {
  if (stream_ == nullptr && fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0) {
    stream_ = fdopen(fd_, "rb");
  }
  return stream_;
}

Status checkDimensions(long long width, long long height) {
  if (width <= 0 || height <= 0) return Status::Error("the picture has no pixels");
  // The sides are tested before the product, which therefore cannot overflow. 10000x10000 is just
  // accepted, 10001x10000 is refused.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    return Status::Error("the picture is too large (" + std::to_string(width) + "x" +
                         std::to_string(height) + ")");
  }
  return Status::Ok();
}

Status outOfMemory(long long width, long long height) {
  return Status::Error("not enough memory for a " + std::to_string(width) + "x" +
                       std::to_string(height) + " picture");
}

namespace {

// Eight bytes hold the longest signature, PNG's. A failed read counts as no bytes and so gives
// kUnknown.
ImageKind kindOf(PictureFile& file) {
  std::array<unsigned char, 8> head{};
  const long got = file.readAt(head.data(), head.size(), 0);
  return kindOfContent(head.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

Result<RgbImage> decodePicture(PictureFile& file, int coverWidth, int coverHeight,
                               RowListener* listener) {
  switch (kindOf(file)) {
    case ImageKind::kJpeg:
      return readJpeg(file, coverWidth, coverHeight, listener);
    case ImageKind::kPng:
      return readPng(file, coverWidth, coverHeight, listener);
    case ImageKind::kGif:
      return readGif(file, coverWidth, coverHeight, listener);
    case ImageKind::kTiff:
      return readTiff(file, coverWidth, coverHeight, listener);
    case ImageKind::kUnknown:
      break;
  }
  return Status::Error(file.path() + " is not a JPEG, PNG, GIF or TIFF picture");
}

}  // namespace

Result<RgbImage> decodeImageFile(const std::string& path, int coverWidth, int coverHeight,
                                 RowListener* listener) {
  if (coverWidth <= 0 || coverHeight <= 0) return Status::Error("the screen has no pixels");
  Result<PictureFile> file = PictureFile::open(path);
  if (!file.ok()) return file.status();
  return decodePicture(*file, coverWidth, coverHeight, listener);
}

Result<RgbImage> decodeImageData(std::span<const std::uint8_t> data, int coverWidth,
                                 int coverHeight, RowListener* listener) {
  if (coverWidth <= 0 || coverHeight <= 0) return Status::Error("the screen has no pixels");
  PictureFile file = PictureFile::inMemory(data, "the picture data");
  return decodePicture(file, coverWidth, coverHeight, listener);
}

// A cover of one pixel lets each reader reduce as far as it can while
// reading; every coded byte is still read.
Status checkImageData(std::span<const std::uint8_t> data) {
  return decodeImageData(data, 1, 1).status();
}

Status checkImageFile(const std::string& path) { return decodeImageFile(path, 1, 1).status(); }

bool isKnownPictureFile(const std::string& path) {
  Result<PictureFile> file = PictureFile::open(path);
  return file.ok() && kindOf(*file) != ImageKind::kUnknown;
}

int pictureOrientation(const std::string& path) {
  Result<PictureFile> file = PictureFile::open(path);
  if (!file.ok()) return 1;
  switch (kindOf(*file)) {
    case ImageKind::kJpeg:
      return readJpegOrientation(*file);
    case ImageKind::kTiff:
      return readTiffOrientation(*file);
    // PNG and GIF end here along with unknown content. A new format that carries an orientation
    // needs its own case, or it is reported as upright.
    default:
      return 1;
  }
}

}  // namespace mureval
