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
  // Entry names without "." and ".."; an error when the folder cannot be read.
  [[nodiscard]] Result<std::vector<std::string>> contentsOfDirectory(const std::string& dir) const;
  // Unlinks the one file or link at `path`. A folder is an error and stays
  // whole: nothing here ever removes recursively.
  [[nodiscard]] Status removeItem(const std::string& path) const;
  // Makes every missing folder of `path` with exactly the given mode bits and
  // owning user. The group is left as mkdir gave it: below a set-group-ID
  // folder, its group and that bit are inherited. An existing folder is left as it is.
  [[nodiscard]] Status createDirectory(const std::string& path,
                                       const FolderAttributes& attributes) const;
  // New files get mode 0666 reduced by the umask.
  [[nodiscard]] Status writeAtomically(const std::string& path, std::string_view bytes) const;
  // As writeAtomically, but the complete file is put in place only by its commit().
  [[nodiscard]] StagedWrite stage(const std::string& path, std::string_view bytes) const;
  // Adds `bytes` at the end of the file in one write, creating the file (not its folder).
  [[nodiscard]] Status append(const std::string& path, std::string_view bytes) const;
};

}  // namespace mureval
