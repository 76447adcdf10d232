#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "util/status.h"

namespace mureval {

// Makes `path` and every missing folder above it (mkdir -p), each new one
// with exactly `mode` whatever the umask, and owned by `owner` when given.
// The group is left as mkdir gave it: below a set-group-ID folder, its group
// and that bit are inherited. Folders that exist are left as they are; a
// file (or anything but a folder) in the way is an error.
[[nodiscard]] Status makeFolders(const std::string& path, mode_t mode,
                                 std::optional<uid_t> owner = std::nullopt);

}  // namespace mureval
