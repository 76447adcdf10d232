#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib defines Status as a macro for int; this file means util/status.h's
// class, and the Xlib calls below are already declared.
#undef Status

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/desktop/x11/x11_connection.h"
#include "platform/linux/desktop/x11/x11_root_picture.h"
#include "platform/linux/image/rgb_image.h"

namespace mureval {

namespace {

// The pixmap named by a root property, if it holds one.
std::optional<Pixmap> pixmapProperty(Display* display, Window root, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Pixmap> pixmap;
  if (XGetWindowProperty(display, root, property, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && count == 1 && data != nullptr) {
    pixmap = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pixmap;
}

struct PixmapCheck {
  bool exists = false;    // the server knows the pixmap
  bool sameDepth = false; // as deep as the root window: it can be copied
  bool fitsRoot = false;  // same size and depth as the root window
  unsigned width = 0, height = 0;
};

// Whether `pixmap` still exists and can stand for the root picture. A stale
// id only raises an X error, which is not counted as a failure.
PixmapCheck checkPixmap(X11Connection& connection, Pixmap pixmap, unsigned width, unsigned height,
                        unsigned depth) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, d = 0;
  connection.ignoreErrorsOf(connection.nextRequest());
  // One round trip: Xlib returns 0 when the answer is an error.
  if (XGetGeometry(connection.display(), pixmap, &root, &x, &y, &w, &h, &border, &d) == 0 ||
      connection.lost()) {
    return {};
  }
  return {true, d == depth, w == width && h == height && d == depth, w, h};
}
// A spot of the root outside `keepOut`, where the root's background can be
// looked at; nullopt when `keepOut` covers everything.
std::optional<PixelRect> spotOutside(const PixelRect& keepOut, int width, int height, int side) {
  const PixelRect candidates[] = {{0, 0, side, side},
                                  {keepOut.x + keepOut.width, 0, side, side},
                                  {0, keepOut.y + keepOut.height, side, side}};
  for (const PixelRect& c : candidates) {
    const PixelRect inside = intersection(c, {0, 0, width, height});
    if (inside.width > 0 && intersection(inside, keepOut).width == 0) return inside;
  }
  return std::nullopt;
}

// Fills `target` with what the root window's own background shows: a plain
// colour (xsetroot -solid, the server's default) or a pattern. The protocol
// cannot ask for a window's background, so a small override-redirect window
// with a ParentRelative background, which the server paints with the root's
// background whatever covers the spot, is put on top and read. A plain
// colour is read from one small spot; a pattern is copied tile by tile,
// leaving out what `keepOut` covers (drawn over anyway).
void copyRootBackground(Display* display, Window root, Pixmap target, GC gc, int width, int height,
                        const PixelRect& keepOut) {
  constexpr int kProbeSide = 16, kTileSide = 256;
  const std::optional<PixelRect> spot = spotOutside(keepOut, width, height, kProbeSide);
  if (!spot) return;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixmap = ParentRelative;
  const Window probe = XCreateWindow(
      display, root, spot->x, spot->y, static_cast<unsigned>(spot->width),
      static_cast<unsigned>(spot->height), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWOverrideRedirect | CWBackPixmap, &attributes);
  XMapRaised(display, probe);
  std::optional<unsigned long> plain;
  if (XImage* sample = XGetImage(display, probe, 0, 0, static_cast<unsigned>(spot->width),
                                 static_cast<unsigned>(spot->height), AllPlanes, ZPixmap)) {
    plain = XGetPixel(sample, 0, 0);
    for (int y = 0; y < spot->height && plain; ++y) {
      for (int x = 0; x < spot->width && plain; ++x) {
        if (XGetPixel(sample, x, y) != *plain) plain.reset();
      }
    }
    XDestroyImage(sample);
  }
  if (plain) {
    XSetForeground(display, gc, *plain);
    XFillRectangle(display, target, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
  } else {
    XResizeWindow(display, probe, kTileSide, kTileSide);
    for (int y = 0; y < height; y += kTileSide) {
      for (int x = 0; x < width; x += kTileSide) {
        const PixelRect tile = intersection({x, y, kTileSide, kTileSide}, {0, 0, width, height});
        const PixelRect covered = intersection(tile, keepOut);
        if (covered.width == tile.width && covered.height == tile.height) continue;
        // Moving the window repaints it with the background of its new spot.
        XMoveWindow(display, probe, x, y);
        XCopyArea(display, probe, target, gc, 0, 0, static_cast<unsigned>(tile.width),
                  static_cast<unsigned>(tile.height), x, y);
      }
    }
  }
  XDestroyWindow(display, probe);
}


// One colour of 0xXXRRGGBB moved into the bits of `mask`.
unsigned long channelToMask(uint32_t value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  unsigned long scaled = bits >= 8 ? (value << (bits - 8)) | (value >> (16 - std::min(bits, 16)))
                                   : value >> (8 - bits);
  return (scaled << shift) & mask;
}

struct XImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Sends the visible part `clip` of `image` (placed at `origin`) into `target`.
// The common 24-bit layout goes out unchanged; other true-colour layouts are
// converted pixel by pixel.
Status drawImage(Display* display, Drawable target, GC gc, const RgbImage& image, int originX,
                 int originY, const PixelRect& clip) {
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  if (visual->c_class != TrueColor) {
    return Status::Error("the root window's visual is not true-colour");
  }
  const bool nativeLayout = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                            visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
  const int srcX = clip.x - originX, srcY = clip.y - originY;
  std::unique_ptr<XImage, XImageDeleter> ximage;
  if (nativeLayout) {
    ximage.reset(XCreateImage(display, visual, depth, ZPixmap, 0,
                              reinterpret_cast<char*>(const_cast<uint32_t*>(image.pixels.get())),
                              image.width, image.height, 32, image.width * 4));
    const int nativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (ximage && (ximage->bits_per_pixel != 32 || ximage->byte_order != nativeOrder)) {
      ximage->data = nullptr;  // ours, not Xlib's to free
      ximage.reset();
    }
  }
  if (!ximage) {
    ximage.reset(
        XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, clip.width, clip.height, 32, 0));
    if (!ximage) return Status::Error("cannot describe the picture for the X server");
    ximage->data =
        static_cast<char*>(std::malloc(static_cast<size_t>(ximage->bytes_per_line) * clip.height));
    if (ximage->data == nullptr) return Status::Error("not enough memory for the picture");
    for (int y = 0; y < clip.height; ++y) {
      const uint32_t* row = image.row(srcY + y) + srcX;
      for (int x = 0; x < clip.width; ++x) {
        const uint32_t p = row[x];
        XPutPixel(ximage.get(), x, y,
                  channelToMask((p >> 16) & 0xFF, visual->red_mask) |
                      channelToMask((p >> 8) & 0xFF, visual->green_mask) |
                      channelToMask(p & 0xFF, visual->blue_mask));
      }
    }
    XPutImage(display, target, gc, ximage.get(), 0, 0, clip.x, clip.y, clip.width, clip.height);
    return Status::Ok();
  }
  XPutImage(display, target, gc, ximage.get(), srcX, srcY, clip.x, clip.y, clip.width, clip.height);
  ximage->data = nullptr;  // the pixels stay with `image`
  return Status::Ok();
}

// Makes `pixmap` the root picture, kept after the connection closes, and
// ends the client that left `retired` behind. One round trip: an error of the
// kill alone (its owner gone already) does not count.
Status publish(X11Connection& connection, Window root, Pixmap pixmap,
               std::optional<Pixmap> retired) {
  Display* display = connection.display();
  if (retired) {
    connection.ignoreErrorsOf(connection.nextRequest());
    XKillClient(display, *retired);
  }
  const unsigned long value = pixmap;
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
  // Keeps the pixmap when this connection closes; everything else it made is gone already.
  XSetCloseDownMode(display, RetainPermanent);
  if (!connection.sync()) {
    if (connection.lost())
      return Status::Error("the X connection broke while publishing the picture");
    // Nothing of a failed attempt should outlive the connection.
    XSetCloseDownMode(display, DestroyAll);
    (void)connection.sync();
    return Status::Error("the X server refused the new root picture");
  }
  return Status::Ok();
}

}  // namespace

struct RootPictureUpload::State {
  explicit State(X11Connection& c) : connection(c) {}
  X11Connection& connection;
  Window root = 0;
  unsigned width = 0, height = 0, depth = 0;
  PixelRect screen;  // where the picture goes
  PixelRect clip;    // its part on the root
  std::optional<Pixmap> current;
  bool retireOld = false;
  Pixmap pixmap = 0;
  GC gc = nullptr;
  int rowsSent = 0;  // of the picture

  // Draws into `pixmap` what the root shows outside `clip` now: the `old`
  // root picture, or else the root's own background.
  void keepOutsideClip(const PixmapCheck& old);
};

void RootPictureUpload::State::keepOutsideClip(const PixmapCheck& old) {
  Display* display = connection.display();
  const bool coversRoot =
      clip.width == static_cast<int>(width) && clip.height == static_cast<int>(height);
  if (coversRoot) {
    // Every pixel is drawn later: nothing of the old picture would show.
  } else if (old.fitsRoot) {
    XCopyArea(display, *current, pixmap, gc, 0, 0, width, height, 0, 0);
  } else if (old.sameDepth) {
    // The screen has grown or shrunk since (a monitor added or removed): the
    // part of the old picture that still lies on the root is kept.
    XSetForeground(display, gc, BlackPixel(display, DefaultScreen(display)));
    XFillRectangle(display, pixmap, gc, 0, 0, width, height);
    XCopyArea(display, *current, pixmap, gc, 0, 0, std::min(width, old.width),
              std::min(height, old.height), 0, 0);
  } else {
    // No picture to copy: the root shows its own background.
    copyRootBackground(display, root, pixmap, gc, static_cast<int>(width),
                       static_cast<int>(height), clip);
  }
}

RootPictureUpload::RootPictureUpload(X11Connection& connection, int x, int y, int width,
                                     int height) {
  Display* display = connection.display();
  const int screen = DefaultScreen(display);
  state_ = std::make_unique<State>(connection);
  State& s = *state_;
  s.root = RootWindow(display, screen);
  s.screen = {x, y, width, height};
  Window rootReturn = 0;
  int rootX = 0, rootY = 0;
  unsigned border = 0;
  if (XGetGeometry(display, s.root, &rootReturn, &rootX, &rootY, &s.width, &s.height, &border,
                   &s.depth) == 0) {
    failure_ = Status::Error("cannot read the root window's size");
    return;
  }
  s.clip = intersection(s.screen, {0, 0, static_cast<int>(s.width), static_cast<int>(s.height)});
  if (s.clip.width == 0) {
    failure_ = Status::Error("the screen lies outside the root window");
    return;
  }
  // Both names in one round trip; Xlib keeps them for publish().
  char* names[] = {const_cast<char*>("_XROOTPMAP_ID"), const_cast<char*>("ESETROOT_PMAP_ID")};
  Atom atoms[2] = {None, None};
  XInternAtoms(display, names, 2, False, atoms);
  s.current = pixmapProperty(display, s.root, atoms[0]);
  const std::optional<Pixmap> esetroot = pixmapProperty(display, s.root, atoms[1]);
  const PixmapCheck old =
      s.current ? checkPixmap(connection, *s.current, s.width, s.height, s.depth) : PixmapCheck{};

  s.pixmap = XCreatePixmap(display, s.root, s.width, s.height, s.depth);
  s.gc = XCreateGC(display, s.pixmap, 0, nullptr);
  s.keepOutsideClip(old);
  // A picture that a setter left behind on purpose names itself in both
  // properties; its owner holds nothing else, and the copy above is done
  // before the kill (requests run in order), so it can go.
  s.retireOld = old.exists && esetroot == s.current;
  XFlush(display);
}

RootPictureUpload::~RootPictureUpload() {
  if (!state_ || state_->pixmap == 0 || published_) return;
  Display* display = state_->connection.display();
  if (state_->gc != nullptr) XFreeGC(display, state_->gc);
  if (!state_->connection.lost()) XFreePixmap(display, state_->pixmap);
  XFlush(display);
}

void RootPictureUpload::sendRows(const RgbImage& image, int left, int top, int rows) {
  State& s = *state_;
  if (!failure_.ok() || rows <= s.rowsSent) return;
  const PixelRect band = intersection(
      s.clip, {s.screen.x, s.screen.y + s.rowsSent, s.screen.width, rows - s.rowsSent});
  s.rowsSent = rows;
  if (band.width == 0) return;
  Status drawn = drawImage(s.connection.display(), s.pixmap, s.gc, image, s.screen.x - left,
                           s.screen.y - top, band);
  if (!drawn.ok()) {
    failure_ = std::move(drawn);
    return;
  }
  // Out now, so the server copies this band while the next one is made.
  XFlush(s.connection.display());
}

Status RootPictureUpload::finish(const RgbImage& image, int left, int top) {
  if (!failure_.ok()) return failure_;
  State& s = *state_;
  sendRows(image, left, top, s.screen.height);
  if (!failure_.ok()) return failure_;
  Display* display = s.connection.display();
  XFreeGC(display, s.gc);
  s.gc = nullptr;
  published_ = true;
  if (!s.connection.sync()) {
    if (!s.connection.lost()) XFreePixmap(display, s.pixmap);
    return Status::Error(s.connection.lost() ? "the X connection broke while drawing"
                                             : "the X server refused the picture");
  }
  return publish(s.connection, s.root, s.pixmap, s.retireOld ? s.current : std::nullopt);
}

Status setRootPicture(X11Connection& connection, const RgbImage& image, int x, int y) {
  RootPictureUpload upload(connection, x, y, image.width, image.height);
  return upload.finish(image, 0, 0);
}

}  // namespace mureval
