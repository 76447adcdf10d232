#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/linux/image/rgb_image.h"

namespace mureval {

// The largest factor a RowCollector takes: its sums of factor x factor
// 8-bit values must fit 32 bits.
inline constexpr int kMaxReductionFactor = 4096;

// Told as the rows of a picture being built are finished, top to bottom.
class RowListener {
 public:
  virtual ~RowListener() = default;
  // Rows [0, rows) of `image` hold their final pixels. The picture keeps its
  // size and its buffer until it is taken.
  virtual void rowsFinished(const RgbImage& image, int rows) = 0;
};

// Builds a picture from rows that arrive top to bottom, shrinking it on the
// way by a whole factor: each factor x factor block of source pixels becomes
// its average, and the rest at the right and bottom that fills no block is
// dropped. Rows hold 0xAARRGGBB words; with `flattenAlpha` each pixel is laid
// over black first (in the row buffer), otherwise alpha is ignored.
class RowCollector {
 public:
  // Nullopt when memory is short or the factor leaves no pixel.
  // `listener`, when given, is told after each finished row and must outlive this.
  static std::optional<RowCollector> create(int width, int height, int factor, bool flattenAlpha,
                                            RowListener* listener = nullptr);

  // Where the next source row goes: `width` words, valid until commit().
  uint32_t* row() { return factor_ == 1 ? image_.row(rowsIn_) : scratch_.get(); }
  // Takes the row written into row(). Rows past `height` are ignored.
  void commit();
  // True once every source row has been committed.
  bool complete() const { return rowsIn_ >= sourceHeight_; }
  // The finished picture; call once, after the last commit.
  RgbImage take() { return std::move(image_); }

 private:
  RowCollector() = default;
  void addToSums(uint32_t* source);
  void emitRow(int y);

  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int factor_ = 1;
  bool flattenAlpha_ = false;
  int rowsIn_ = 0;
  RowListener* listener_ = nullptr;
  RgbImage image_;
  std::unique_ptr<uint32_t[]> scratch_;  // one source row, when factor > 1
  std::unique_ptr<uint32_t[]> sums_;     // four byte sums per output column
};

// Lays each 0xAARRGGBB pixel of the row over black and makes it opaque.
void layOverBlack(uint32_t* row, int width);

// `image` shrunk by `factor` as RowCollector does; nullopt when memory is short.
std::optional<RgbImage> reduceImage(const RgbImage& image, int factor);

}  // namespace mureval
