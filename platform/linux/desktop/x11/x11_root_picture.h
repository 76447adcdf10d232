#pragma once

// The root window's picture, kept free of Xlib's headers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

class X11Connection;

// A new root picture whose top left corner lies at (x, y), sent to the server
// band by band while the caller makes it, and shown by finish(). It is drawn
// into a copy of what the root shows now, so the rest of the root keeps its
// picture: the current root picture (when the screen changed size since, the
// part of it that still lies on the root, black elsewhere), else the root's
// own background colour or pattern. The copy becomes the window background
// and both root-pixmap properties, and outlives the connection; the previous
// picture left that way is freed. What lies outside the root window
// is cut off. Until finish() the root is unchanged; an upload dropped before
// it leaves nothing behind.
class RootPictureUpload {
 public:
  // Reads the root and starts the copy on `connection`, which must outlive
  // this. A failure here is told by finish().
  RootPictureUpload(X11Connection& connection, int x, int y, int width, int height);
  ~RootPictureUpload();
  RootPictureUpload(const RootPictureUpload&) = delete;
  RootPictureUpload& operator=(const RootPictureUpload&) = delete;

  // Sends rows [sent so far, rows) of the picture without waiting for the
  // server. The picture is the width x height window of `image` whose top
  // left corner is (left, top); its first `rows` rows must be final.
  void sendRows(const RgbImage& image, int left, int top, int rows);
  // Sends the rest of that picture, waits for the server and shows it. An
  // error when the picture was not shown.
  [[nodiscard]] Status finish(const RgbImage& image, int left, int top);

 private:
  struct State;
  std::unique_ptr<State> state_;
  Status failure_ = Status::Ok();
  bool published_ = false;
};

// The whole of `image` as a RootPictureUpload at (x, y).
[[nodiscard]] Status setRootPicture(X11Connection& connection, const RgbImage& image, int x,
                                    int y);

}  // namespace mureval
