#include "platform/linux/image/image_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/linux/image/image_readers.h"

namespace mureval {

namespace {

enum class ImageKind { kUnknown, kJpeg, kPng, kGif, kTiff };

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

std::optional<std::string> dimensionError(long long width, long long height) {
  if (width <= 0 || height <= 0) return "the picture has no pixels";
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    return "the picture is too large (" + std::to_string(width) + "x" + std::to_string(height) +
           ")";
  }
  return std::nullopt;
}

DecodedImage decodeImageFile(const std::string& path, int coverWidth, int coverHeight,
                             RowListener* listener) {
  if (coverWidth <= 0 || coverHeight <= 0) return decodeFailure("the screen has no pixels");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return decodeFailure("cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return decodeFailure(path + " is not a regular file");
  }
  std::array<unsigned char, 8> head{};
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  const ImageKind kind = kindOfContent(head.data(), got > 0 ? static_cast<size_t>(got) : 0);
  if (kind == ImageKind::kGif) return readGif(fd);
  if (kind == ImageKind::kTiff) return readTiff(fd);
  if (kind == ImageKind::kUnknown) {
    close(fd);
    return decodeFailure(path + " is not a JPEG, PNG, GIF or TIFF picture");
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return decodeFailure("cannot read " + path);
  }
  return kind == ImageKind::kJpeg ? readJpeg(file, coverWidth, coverHeight, listener)
                                  : readPng(file, coverWidth, coverHeight, listener);
}

}  // namespace mureval
