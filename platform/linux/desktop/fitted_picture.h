#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// A picture made for the screens, for desktop programs that cannot show the
// picture itself as wanted: pcmanfm and pcmanfm-qt ignore a photo's
// orientation tag (and pcmanfm-qt cannot be told to fill and crop while it
// runs), swaybg ignores it too. The picture is decoded upright and scaled,
// per area, to fill it with what overflows cut off.

// Writes a PNG of canvasWidth x canvasHeight at `target` (through a
// temporary file beside it, then renamed) holding the picture at `source`,
// decoded once, filled and cropped into each of `areas`; what no area covers
// is black.
[[nodiscard]] Status writeFittedPicture(const std::string& source, const std::vector<Screen>& areas,
                                        int canvasWidth, int canvasHeight,
                                        const std::string& target);

// The picture in `data` decoded for writeFittedPicture onto `areas`:
// reduced while read, never below what covers the largest of them.
[[nodiscard]] Result<RgbImage> decodeForAreas(std::span<const std::uint8_t> data,
                                              const std::vector<Screen>& areas);
// writeFittedPicture of a picture decodeForAreas gave for these `areas`.
[[nodiscard]] Status writeFittedPicture(const RgbImage& picture, const std::vector<Screen>& areas,
                                        int canvasWidth, int canvasHeight,
                                        const std::string& target);

// For pcmanfm and pcmanfm-qt: "$XDG_CACHE_HOME/mureval/desktop" (or
// "$HOME/.cache/mureval/desktop"), it and any missing folder above it
// created with mode 0700, and the file in it for `source`: its name with
// ".png". Older files there are removed. An error without a home.
[[nodiscard]] Result<std::string> fittedPicturePath(const EnvironmentLookup& env,
                                                    const std::string& source);

}  // namespace mureval
