/*
 * Gives sway a plain path for a picture whose own path may hold spaces or quotes. swayLinkFolder()
 * picks the folder, and swayPicture() puts there either a symlink to an upright picture or an
 * upright PNG copy sized for the output. File names are built from the output name, which the
 * caller must have checked, so each output has its own.
 */
#include "platform/linux/desktop/sway/wallpaper_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/linux/desktop/fitted_picture.h"
#include "platform/linux/desktop/sway/sway_messages.h"
#include "platform/linux/image/image_decoder.h"
#include "platform/linux/posix/atomic_file.h"
#include "platform/linux/posix/environment.h"
#include "platform/linux/posix/folders.h"

namespace mureval {

namespace {

// The extension of the file name in `path` with its dot, when it is 1 to 10
// letters and digits; empty otherwise.
std::string plainExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // Refuses a dot in a folder name ("/a.b/photo"), a trailing dot and long endings; "photo.jpeg"
  // passes with 10 - 5 - 1 = 4 characters.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot + 1 == path.size() || path.size() - dot - 1 > 10) {
    return {};
  }
  const bool plain = std::all_of(path.begin() + static_cast<std::ptrdiff_t>(dot) + 1, path.end(),
                                 [](unsigned char c) { return std::isalnum(c) != 0; });
  return plain ? path.substr(dot) : std::string();
}

}  // namespace

std::optional<std::string> swayLinkFolder(const EnvironmentLookup& env) {
  const std::optional<std::string> cache = xdgCacheFolder(env);
  // A home folder with a space in its name fails here, and the runtime folder is tried next.
  if (cache && isPlainSwayPath(*cache + "/mureval")) return *cache + "/mureval";
  if (const auto runtime = xdgRuntimeFolder(env); runtime && isPlainSwayPath(*runtime + "/mureval")) {
    return *runtime + "/mureval";
  }
  return std::nullopt;
}

Result<std::string> linkWallpaper(const std::string& folder, const std::string& output,
                                  const std::string& imagePath) {
  if (Status made = makeFolders(folder, 0700); !made.ok()) return made;
  const std::string link = folder + "/wallpaper-" + output + plainExtension(imagePath);
  if (Status linked = replaceSymlink(link, imagePath); !linked.ok()) return linked;
  return link;
}

Result<std::string> swayPicture(const std::string& folder, const std::string& output, int width,
                                int height, const std::string& imagePath) {
  const std::string copy = folder + "/wallpaper-" + output + ".png";
  // 1 is the EXIF value for an upright picture; any other value leads to the copy below.
  if (pictureOrientation(imagePath) == 1) {
    Result<std::string> link = linkWallpaper(folder, output, imagePath);
    struct stat info {};
    // For a PNG picture the link has the copy's name, so removing it would delete the new link.
    // lstat() looks at the entry itself, so only a real file left by an earlier copy goes, not a
    // symlink.
    if (link.ok() && *link != copy && lstat(copy.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      unlink(copy.c_str());  // Ignored: an old copy that cannot go only takes room.
    }
    return link;
  }
  if (Status made = makeFolders(folder, 0700); !made.ok()) return made;
  // One area covers the whole canvas: a 1920x1080 output gets a 1920x1080 picture.
  const Status written =
      writeFittedPicture(imagePath, {Screen{output, 0, 0, width, height}}, width, height, copy);
  if (!written.ok()) return written;
  return copy;
}

}  // namespace mureval
