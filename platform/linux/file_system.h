#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_services.h"

namespace mureval {

// The file-system group of the real platform, on POSIX calls. Paths are used
// exactly as given; links are followed, as stat does.
class PosixFileSystem {
 public:
  // True when stat finds anything at `path`.
  [[nodiscard]] bool fileExists(const std::string& path) const;
  [[nodiscard]] PlatformServices::ItemState itemAt(const std::string& path) const;
  // Entry names without "." and ".."; nullopt when the folder cannot be read.
  [[nodiscard]] std::optional<std::vector<std::string>> contentsOfDirectory(
      const std::string& dir) const;
  // Removes a file, a link or a whole folder tree; false when nothing was
  // there or something could not be removed.
  bool removeItem(const std::string& path) const;
  // Makes every missing folder of `path` with exactly the given mode bits and
  // owner. An existing folder is left as it is; an error value on failure.
  [[nodiscard]] std::optional<PlatformError> createDirectory(
      const std::string& path, const FolderAttributes& attributes) const;
  // New files get mode 0666 reduced by the umask.
  [[nodiscard]] bool writeAtomically(const std::string& path, std::string_view bytes) const;
  // Adds `bytes` at the end of the file in one write, creating the file (not its folder).
  bool append(const std::string& path, std::string_view bytes) const;
};

// Writes `bytes` to a hidden temporary file beside `path`, syncs it, gives it
// `mode` and renames it over `path`. On any failure the temporary file is
// removed, `path` is unchanged and the result is false.
[[nodiscard]] bool replaceFileAtomically(const std::string& path, std::string_view bytes,
                                         mode_t mode);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

// Writes all of `bytes` to `fd`, resuming after short writes and EINTR.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes);

}  // namespace mureval
