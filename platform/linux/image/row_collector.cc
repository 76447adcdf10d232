/*
 * Turns rows arriving one at a time into a picture, shrunk on the way if asked. The caller fills
 * row() and then calls commit(), which either finishes the row in place (factor 1) or adds it to
 * per-column byte sums that become one averaged output row once a block of rows is in. reduceImage
 * drives the same path over a picture already in memory.
 */
#include "platform/linux/image/row_collector.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mureval {

namespace {

// The pixel laid over black: each colour scaled by its alpha, made opaque.
inline uint32_t overBlack(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 0xFF) return p;
  // Adding 127 rounds to the nearest value: c = 200 with a = 128 gives 25727 / 255 = 100.
  const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
  return 0xFF000000u | scale((p >> 16) & 0xFF) << 16 | scale((p >> 8) & 0xFF) << 8 |
         scale(p & 0xFF);
}

}  // namespace

std::optional<RowCollector> RowCollector::create(int width, int height, int factor,
                                                 bool flattenAlpha, RowListener* listener) {
  // The factor is tested first, so the divisions never see zero. Width 5 with factor 8 would leave
  // 0 columns and is refused.
  if (factor < 1 || factor > kMaxReductionFactor || width / factor < 1 || height / factor < 1) {
    return std::nullopt;
  }
  RowCollector collector;
  collector.sourceWidth_ = width;
  collector.sourceHeight_ = height;
  collector.factor_ = factor;
  collector.flattenAlpha_ = flattenAlpha;
  collector.listener_ = listener;
  auto image = RgbImage::allocate(width / factor, height / factor);
  if (!image) return std::nullopt;
  collector.image_ = std::move(*image);
  if (factor > 1) {
    collector.scratch_.reset(new (std::nothrow) uint32_t[width]);
    // The trailing () zeroes the sums, which addToSums only ever adds to.
    collector.sums_.reset(new (std::nothrow) uint32_t[4 * static_cast<size_t>(width / factor)]());
    if (!collector.scratch_ || !collector.sums_) return std::nullopt;
  }
  return collector;
}

void RowCollector::commit() {
  if (complete()) return;
  if (factor_ == 1) {
    if (flattenAlpha_) {
      layOverBlack(image_.row(rowsIn_), sourceWidth_);
    }
    ++rowsIn_;
    if (listener_ != nullptr) listener_->rowsFinished(image_, rowsIn_);
    return;
  }
  // Taken before rowsIn_ moves on. With height 7 and factor 3, rows 0 to 2 give 0, rows 3 to 5
  // give 1, and row 6 gives 2, past the last output row.
  const int outY = rowsIn_ / factor_;
  ++rowsIn_;
  if (outY >= image_.height) return;  // the bottom rest fills no block
  addToSums(scratch_.get());
  if (rowsIn_ % factor_ == 0) {
    emitRow(outY);
    if (listener_ != nullptr) listener_->rowsFinished(image_, outY + 1);
  }
}

// Sums the four bytes of each pixel, lane by lane, into the column's block;
// the lane that holds alpha is summed too and dropped in emitRow.
void RowCollector::addToSums(uint32_t* source) {
  if (flattenAlpha_) layOverBlack(source, sourceWidth_);
  const auto* bytes = reinterpret_cast<const uint8_t*>(source);
  const size_t blockBytes = 4 * static_cast<size_t>(factor_);
  uint32_t* sum = sums_.get();
  for (int x = 0; x < image_.width; ++x, sum += 4, bytes += blockBytes) {
    for (size_t i = 0; i < blockBytes; i += 4) {
      sum[0] += bytes[i];
      sum[1] += bytes[i + 1];
      sum[2] += bytes[i + 2];
      sum[3] += bytes[i + 3];
    }
  }
}

void RowCollector::emitRow(int y) {
  const uint32_t count = static_cast<uint32_t>(factor_) * static_cast<uint32_t>(factor_);
  uint32_t* out = image_.row(y);
  uint32_t* sum = sums_.get();
  for (int x = 0; x < image_.width; ++x, sum += 4) {
    uint8_t mean[4];
    for (int lane = 0; lane < 4; ++lane) {
      // Half of count rounds to nearest: four values summing to 10 give 12 / 4 = 3. Even at factor
      // 4096 the sum plus that half stays below 2^32.
      mean[lane] = static_cast<uint8_t>((sum[lane] + count / 2) / count);
      sum[lane] = 0;
    }
    std::memcpy(&out[x], mean, 4);
    out[x] |= 0xFF000000u;
  }
}

void layOverBlack(uint32_t* row, int width) { std::transform(row, row + width, row, overBlack); }

std::optional<RgbImage> reduceImage(const RgbImage& image, int factor) {
  auto collector = RowCollector::create(image.width, image.height, factor, false);
  if (!collector) return std::nullopt;
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(image.row(y), image.width, collector->row());
    collector->commit();
  }
  return collector->take();
}

}  // namespace mureval
