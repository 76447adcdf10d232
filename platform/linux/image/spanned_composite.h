#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/image/monitor_picture.h"
#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// Reads the picture file `path` as a monitor of monitorWidth x monitorHeight
// shows it, reduced while read no further than coverWidth x coverHeight.
using PictureReader = std::function<Result<RgbImage>(
    const std::string& path, int monitorWidth, int monitorHeight, int coverWidth, int coverHeight)>;

// The PictureReader of JPEG, PNG, GIF and TIFF files (decodeImageFile).
Result<RgbImage> readPictureFile(const std::string& path, int monitorWidth, int monitorHeight,
                                 int coverWidth, int coverHeight);

// One monitor's part of a composite.
struct CompositePart {
  std::string name;   // the monitor's, for messages; may be empty
  PixelRect monitor;  // its rectangle in the composite
  // Drawn into the monitor's rectangle; when `keepPrevious`, only if the
  // previous composite cannot give that rectangle.
  MonitorPicture picture;
  // The same rectangle of the previous composite (of the same layout).
  bool keepPrevious = false;
  // A picture that cannot be read fails the composite instead of showing
  // the fill: the run's new picture.
  bool required = false;
};

struct CompositeRequest {
  int width = 0;  // the layout's box
  int height = 0;
  std::vector<CompositePart> parts;
  std::string previous;  // the previous composite's path; may be empty
  // How kSpanned lays a picture over the box: GNOME stretches it, MATE and
  // Cinnamon fit it inside, centred.
  bool spannedStretches = true;
  // The required part's picture already decoded, at least its monitor's size
  // (the run's new picture, decoded when it was readied): drawn, and moved
  // from, instead of reading its file again. May be null.
  std::shared_ptr<RgbImage> requiredDecoded;
  // How the parts' picture files are read.
  PictureReader read = readPictureFile;
};

// Renders the request and writes it as a JPEG to `path`. Parts kept from
// the previous composite keep its coded blocks where the grid allows. A
// picture that cannot be read shows its fill unless it is required.
Status writeSpannedComposite(const CompositeRequest& request, const std::string& path);

// Draws `picture` (its file read with `read`) into `rect` of `canvas` as the
// desktop shows it on a monitor there, within a layout box of boxWidth x
// boxHeight. Error only when the picture cannot be read or memory is short;
// the rectangle then shows the picture's fill. `ready`, when given for a
// zoomed picture, is its pixels (moved from) instead of the file's.
Status drawMonitorPicture(RgbImage& canvas, const PixelRect& rect,
                          const MonitorPicture& picture, int boxWidth, int boxHeight,
                          bool spannedStretches, const PictureReader& read = readPictureFile,
                          RgbImage* ready = nullptr);

}  // namespace mureval
