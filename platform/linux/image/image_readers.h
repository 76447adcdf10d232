#pragma once

// The per-format readers behind decodeImageFile, and what they share.

#include <cstdio>
#include <string>

#include "platform/linux/image/image_decoder.h"

namespace mureval {

// A picture file open for reading. Owns its descriptor (and the stdio stream
// made from it, if any) and closes them when destroyed; readers never close it.
class PictureFile {
 public:
  // The regular file at `path`; an error when it is missing or no regular file.
  static Result<PictureFile> open(const std::string& path);
  PictureFile(PictureFile&& other) noexcept;
  PictureFile& operator=(PictureFile&&) = delete;
  ~PictureFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  size_t size() const { return size_; }
  // Reads up to `length` bytes from the current offset, retrying on EINTR;
  // the count read, 0 at the end, -1 on error.
  long read(void* buffer, size_t length);
  // The descriptor as a stdio stream, from the start of the file; null when
  // stdio cannot have it.
  std::FILE* stdio();

 private:
  PictureFile(int fd, std::string path, size_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  int fd_ = -1;
  std::string path_;
  size_t size_ = 0;
  std::FILE* stream_ = nullptr;
};

// Each reads `file` from its start. coverWidth x coverHeight is the upright
// size that the picture must still cover after any reduction while reading;
// `listener` (may be null) is as for decodeImageFile.
Result<RgbImage> readJpeg(PictureFile& file, int coverWidth, int coverHeight,
                          RowListener* listener);
Result<RgbImage> readPng(PictureFile& file, int coverWidth, int coverHeight,
                         RowListener* listener);
Result<RgbImage> readGif(PictureFile& file, int coverWidth, int coverHeight,
                         RowListener* listener);
Result<RgbImage> readTiff(PictureFile& file, int coverWidth, int coverHeight,
                          RowListener* listener);

// The orientation tag each reader would apply (1 when there is none), read
// from the headers only; 1 when they cannot be read.
int readJpegOrientation(PictureFile& file);
int readTiffOrientation(PictureFile& file);

// An error for a picture of that size when it is empty or too large.
Status checkDimensions(long long width, long long height);
Status outOfMemory(long long width, long long height);

}  // namespace mureval
