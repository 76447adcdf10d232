/*
 * Loads a picture through gdk-pixbuf and converts it to an opaque RgbImage. The reported size is
 * checked first, then the file is loaded, checked again, turned upright and only then converted,
 * and a failure at any stage returns an error Status. Pixbufs sit in a unique_ptr, so early
 * returns drop their references too.
 */
#include "platform/linux/image/pixbuf_reader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "platform/linux/image/image_readers.h"

namespace mureval {

namespace {

struct Unref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// Takes ownership of `error` and frees it, so the caller must not use it afterwards; null leaves
// only the path in the message.
Status pixbufError(const std::string& path, GError* error) {
  std::string message = "gdk-pixbuf cannot read " + path;
  if (error != nullptr) {
    message += std::string(": ") + error->message;
    g_error_free(error);
  }
  return Status::Error(message);
}

// 8-bit RGB or RGBA rows as 0xFFRRGGBB, alpha laid over black.
Result<RgbImage> toRgbImage(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3)) {
    return Status::Error("gdk-pixbuf gave a picture that is not 8-bit RGB");
  }
  std::optional<RgbImage> image = RgbImage::allocate(width, height);
  if (!image) return outOfMemory(width, height);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so each starts at a multiple of the stride, not of width * channels; the
    // cast keeps the product from overflowing int.
    const guchar* in = pixels + static_cast<ptrdiff_t>(y) * stride;
    uint32_t* out = image->row(y);
    for (int x = 0; x < width; ++x, in += channels) {
      uint32_t r = in[0], g = in[1], b = in[2];
      if (alpha) {
        const uint32_t a = in[3];
        // Adding 127 rounds to nearest: 200 at alpha 127 gives (25400 + 127) / 255 = 100, where
        // plain division gives 99.
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      }
      out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return std::move(*image);
}

}  // namespace

Result<RgbImage> decodeWithPixbuf(const std::string& path) {
  int width = 0, height = 0;
  if (gdk_pixbuf_get_file_info(path.c_str(), &width, &height) == nullptr) {
    return Status::Error("gdk-pixbuf knows no format for " + path);
  }
  if (Status size = checkDimensions(width, height); !size.ok()) return size;
  GError* error = nullptr;
  const Pixbuf loaded(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!loaded) return pixbufError(path, error);
  // The loaded pixbuf's size need not match what the file info reported.
  if (Status size = checkDimensions(gdk_pixbuf_get_width(loaded.get()),
                                    gdk_pixbuf_get_height(loaded.get()));
      !size.ok()) {
    return size;
  }
  // A new pixbuf (or the same one, referenced again) turned as its tag says.
  const Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  if (!upright) return outOfMemory(width, height);
  return toRgbImage(upright.get());
}

}  // namespace mureval
