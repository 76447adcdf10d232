#pragma once

// The per-format readers behind decodeImageFile, and what they share.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/linux/image/image_decoder.h"

namespace mureval {

// A picture open for reading: a file, or bytes already in memory. A file's
// descriptor (and the stdio stream made from it, if any) is owned and closed
// when this is destroyed; readers never close it.
class PictureFile {
 public:
  // The regular file at `path`; an error when it is missing or no regular file.
  static Result<PictureFile> open(const std::string& path);
  // The bytes of `data`, which must outlive this, called `name` in errors.
  static PictureFile inMemory(std::span<const std::uint8_t> data, std::string name);
  PictureFile(PictureFile&& other) noexcept;
  PictureFile& operator=(PictureFile&&) = delete;
  ~PictureFile();

  const std::string& path() const { return path_; }
  size_t size() const { return size_; }
  // The whole contents when they are in memory; empty for a file.
  std::span<const std::uint8_t> memory() const { return memory_; }
  // Reads up to `length` bytes from the current offset, retrying on EINTR;
  // the count read, 0 at the end, -1 on error.
  long read(void* buffer, size_t length);
  // Reads up to `length` bytes at `offset`, leaving the current offset; as read().
  long readAt(void* buffer, size_t length, size_t offset);
  // Moves the current offset as lseek does; the new offset, or -1.
  long long seek(long long offset, int whence);
  // A file's descriptor as a stdio stream, from its start; null for bytes in
  // memory and when stdio cannot have it.
  std::FILE* stdio();

 private:
  PictureFile(int fd, std::string path, size_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  int fd_ = -1;
  std::string path_;
  size_t size_ = 0;
  std::span<const std::uint8_t> memory_;
  size_t offset_ = 0;  // of the next read, for bytes in memory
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
