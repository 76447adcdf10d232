#pragma once

#include <optional>
#include <string>

#include "platform/linux/desktop/desktop_chooser.h"
#include "util/status.h"

namespace mureval {

// sway is handed a symbolic link with a plain name to the picture, never the
// picture's own path, which may hold characters sway would expand.

// The folder for those links: "$XDG_CACHE_HOME/mureval" (or
// "$HOME/.cache/mureval"), else "$XDG_RUNTIME_DIR/mureval", the first whose
// path is plain; nullopt when neither is. Creates nothing.
[[nodiscard]] std::optional<std::string> swayLinkFolder(const EnvironmentLookup& env);

// Makes "<folder>/wallpaper-<output>[.<ext>]" point at `imagePath`, replacing
// an older link in one step. `ext` is the image's own extension when it is
// plain letters and digits. Creates the folder (mode 0700) when missing.
// `output` must already be a plain output name. The link's path, or why it
// could not be made.
[[nodiscard]] Result<std::string> linkWallpaper(const std::string& folder,
                                                const std::string& output,
                                                const std::string& imagePath);

// What sway is given for `output`, width x height: the link to `imagePath`
// (as linkWallpaper makes it), or, when the picture carries an orientation
// tag other than 1, which swaybg ignores, "<folder>/wallpaper-<output>.png"
// holding it upright, filled and cropped to that size. Making the link
// removes an upright copy left for the output. The path, or why it could
// not be made.
[[nodiscard]] Result<std::string> swayPicture(const std::string& folder, const std::string& output,
                                              int width, int height,
                                              const std::string& imagePath);

}  // namespace mureval
