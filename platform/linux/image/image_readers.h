#pragma once

// The per-format readers behind decodeImageFile. Each takes ownership of the
// open file, reads it from its start and closes it.

#include <cstdio>
#include <optional>
#include <string>

#include "platform/linux/image/image_decoder.h"

namespace mureval {

DecodedImage readJpeg(std::FILE* file, int coverWidth, int coverHeight, RowListener* listener);
DecodedImage readPng(std::FILE* file, int coverWidth, int coverHeight, RowListener* listener);
DecodedImage readGif(int fd);
DecodedImage readTiff(int fd);

// The error for a picture of that size when it is empty or too large; nullopt when it fits.
std::optional<std::string> dimensionError(long long width, long long height);

inline DecodedImage decodeFailure(std::string message) {
  return {std::nullopt, std::move(message)};
}

}  // namespace mureval
