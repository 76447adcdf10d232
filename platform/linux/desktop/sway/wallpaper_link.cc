/*
 * Puts a picture where sway can be given a plain path to it, either as a symbolic link or as an
 * upright PNG copy. swayLinkFolder only names the folder; it is created when a link or copy is
 * about to be made. swayPicture chooses between the two by the picture's orientation, and both are
 * named after the output, so a new picture takes the place of that output's previous one.
 */
#include "platform/linux/desktop/sway/wallpaper_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/linux/desktop/fitted_picture.h"
#include "platform/linux/desktop/sway/sway_messages.h"
#include "platform/linux/desktop/xdg_folders.h"
#include "platform/linux/image/image_decoder.h"

namespace mureval {

namespace {

// The extension of the file name in `path` with its dot, when it is 1 to 10
// letters and digits; empty otherwise.
std::string plainExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/pic" has no extension. In "/p/cat.jpeg"
  // the dot is at 6 of 11 characters, which leaves 4 after it, within the limit of 10.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot + 1 == path.size() || path.size() - dot - 1 > 10) {
    return {};
  }
  // Taken as unsigned char because isalnum is undefined for negative values.
  const bool plain = std::all_of(path.begin() + static_cast<std::ptrdiff_t>(dot) + 1, path.end(),
                                 [](unsigned char c) { return std::isalnum(c) != 0; });
  return plain ? path.substr(dot) : std::string();
}

// Creates `folder` and its missing parents with mode 0700; true when it is
// a folder afterwards.
bool makeFolders(const std::string& folder) {
  // The search starts at 1 to pass over the leading slash. "/a/b" gives "/a" first, then the whole
  // path once find returns npos.
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info {};
  // EEXIST is also what mkdir reports for a plain file of that name, so the last part is checked
  // to be a folder.
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads errno, so it must be called before anything else can change it.
Status errnoError(const std::string& what) {
  return Status::Error(what + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> swayLinkFolder(const EnvironmentLookup& env) {
  const std::optional<std::string> cache = xdgCacheFolder(env);
  // The whole path is tested, so an unsuitable cache folder falls through to the runtime one.
  if (cache && isPlainSwayPath(*cache + "/mureval")) return *cache + "/mureval";
  if (const auto runtime = env("XDG_RUNTIME_DIR");
      runtime && isPlainSwayPath(*runtime + "/mureval")) {
    return *runtime + "/mureval";
  }
  return std::nullopt;
}

Result<std::string> linkWallpaper(const std::string& folder, const std::string& output,
                                  const std::string& imagePath) {
  if (!makeFolders(folder)) return errnoError("cannot create " + folder);
  const std::string link = folder + "/wallpaper-" + output + plainExtension(imagePath);
  const std::string temporary = link + ".new" + std::to_string(getpid());
  // A temporary link left by an earlier run that was cut short goes first.
  unlink(temporary.c_str());
  // symlink refuses a name that exists, so the link is made under a temporary name and renamed
  // over the old one; the final name is never absent in between.
  if (symlink(imagePath.c_str(), temporary.c_str()) != 0) {
    return errnoError("cannot link " + temporary);
  }
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    // The message is built before unlink, which may overwrite errno.
    Status failed = errnoError("cannot replace " + link);
    unlink(temporary.c_str());
    return failed;
  }
  return link;
}

Result<std::string> swayPicture(const std::string& folder, const std::string& output, int width,
                                int height, const std::string& imagePath) {
  const std::string copy = folder + "/wallpaper-" + output + ".png";
  if (pictureOrientation(imagePath) == 1) {
    Result<std::string> link = linkWallpaper(folder, output, imagePath);
    struct stat info {};
    // For a .png picture the link has the very name of the copy and must stay. lstat does not
    // follow links, so only a regular file is removed.
    if (link.ok() && *link != copy && lstat(copy.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      unlink(copy.c_str());  // Ignored: an old copy that cannot go only takes room.
    }
    return link;
  }
  if (!makeFolders(folder)) return errnoError("cannot create " + folder);
  // The output is placed at 0,0 because the canvas is that one screen, wherever it lies in the
  // layout.
  const Status written =
      writeFittedPicture(imagePath, {Screen{output, 0, 0, width, height}}, width, height, copy);
  if (!written.ok()) return written;
  return copy;
}

}  // namespace mureval
