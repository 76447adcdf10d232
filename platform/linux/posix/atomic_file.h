#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform_services.h"
#include "util/status.h"

namespace mureval {

// Writes `bytes` to a file beside `path`, syncs it, gives it `mode` and puts
// it in place in one step (stageFile, then its commit). The file is an unnamed O_TMPFILE one, linked in
// only when complete: straight at `path` when nothing is there, else under a
// hidden ".name.XXXXXX" name renamed over `path`. A process killed midway
// leaves nothing, except when killed between that link and the rename; the
// next write to `path` removes such a name (never one a live writer holds).
// Where the file system has no O_TMPFILE, a hidden ".name.XXXXXX" file is
// written and renamed over `path` instead. On failure `path` is unchanged and
// no temporary file is left.
enum class TemporaryFile {
  kUnnamedWherePossible,
  kNamed,  // the fallback alone, as on a file system without O_TMPFILE
};
[[nodiscard]] Status replaceFileAtomically(
    const std::string& path, std::string_view bytes, mode_t mode,
    TemporaryFile temporary = TemporaryFile::kUnnamedWherePossible);

// The first half of replaceFileAtomically: the complete file, synced and
// with `mode`, beside `path` and not visible there until commit(); dropped
// uncommitted, it leaves nothing. An error, before anything is written, for
// a name longer than the folder's file system allows or a folder at `path`.
[[nodiscard]] StagedWrite stageFile(
    const std::string& path, std::string_view bytes, mode_t mode,
    TemporaryFile temporary = TemporaryFile::kUnnamedWherePossible);

// replaceFileAtomically for a writer that makes the file itself by name (an
// encoder that opens a path): `write` creates a new file at the hidden
// ".name.XXXXXX.part" path it is given, nothing there before; that file is
// then synced, given `mode` and renamed over `path`. When `write` fails, its
// error is returned and whatever it made is removed; `path` is unchanged.
[[nodiscard]] Status replaceFileWrittenBy(
    const std::string& path, mode_t mode,
    const std::function<Status(const std::string& temporary)>& write);

// Makes `link` a symbolic link to `target` in one step: a new link under a
// hidden ".name.XXXXXX.part" name beside it, renamed over whatever link or
// file is at `link`. On failure `link` is unchanged and no name is left.
[[nodiscard]] Status replaceSymlink(const std::string& link, const std::string& target);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

// The mode a plain new file gets: 0666 reduced by the umask.
mode_t newFileMode();

// Writes all of `bytes` to `fd`, resuming after short writes and EINTR.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes);

}  // namespace mureval
