// The binary property-list reader. The object graph is walked with a stack of
// its own, so a file nested 100,000 deep costs no machine stack; a reference
// cycle shows as nesting beyond the limit, and objects named from many places
// count once per place against the value limit.
#include <bit>
#include <cstring>
#include <limits>

#include "platform/linux/plist_codec.h"
#include "platform/linux/plist_text.h"

namespace mureval {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

struct Trailer {
  unsigned offsetSize = 0;
  unsigned refSize = 0;
  std::uint64_t objects = 0;
  std::uint64_t top = 0;
  std::uint64_t tableOffset = 0;
};

// One object's marker: its kind (high nibble), its count and where its
// payload starts.
struct Object {
  std::uint8_t kind = 0;
  std::uint8_t low = 0;
  std::uint64_t count = 0;
  std::size_t payload = 0;
};

// A container being read: its own references and the children read so far.
struct Frame {
  Object object;
  std::uint64_t next = 0;
  PlistValue::Array items;
  PlistValue::Dictionary entries;
  std::string pendingKey;
};

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}
  std::optional<PlistValue> read();

 private:
  bool readTrailer();
  std::optional<std::uint64_t> number(std::size_t at, unsigned size) const;
  std::optional<Object> objectAt(std::uint64_t index) const;
  std::optional<std::uint64_t> childRef(const Object& container, std::uint64_t slot) const;
  std::optional<PlistValue> scalar(const Object& object) const;
  std::optional<PlistValue> integer(const Object& object) const;
  std::optional<std::string> text(const Object& object) const;
  bool open(std::uint64_t index);
  bool step();
  void deliver(PlistValue value);

  std::string_view bytes_;
  Trailer trailer_;
  std::vector<Frame> stack_;
  std::optional<PlistValue> result_;
  std::size_t values_ = 0;
};

bool BinaryReader::readTrailer() {
  const std::size_t size = bytes_.size();
  if (size < kHeaderSize + kTrailerSize || bytes_.substr(0, 7) != "bplist0") return false;
  const std::size_t at = size - kTrailerSize;
  trailer_.offsetSize = static_cast<std::uint8_t>(bytes_[at + 6]);
  trailer_.refSize = static_cast<std::uint8_t>(bytes_[at + 7]);
  if (trailer_.offsetSize < 1 || trailer_.offsetSize > 8) return false;
  if (trailer_.refSize < 1 || trailer_.refSize > 8) return false;
  trailer_.objects = *number(at + 8, 8);
  trailer_.top = *number(at + 16, 8);
  trailer_.tableOffset = *number(at + 24, 8);
  const std::uint64_t room = size - kTrailerSize;
  if (trailer_.objects == 0 || trailer_.top >= trailer_.objects) return false;
  if (trailer_.tableOffset < kHeaderSize || trailer_.tableOffset > room) return false;
  return trailer_.objects <= (room - trailer_.tableOffset) / trailer_.offsetSize;
}

// A big-endian unsigned number of `size` bytes at `at`; nullopt past the end.
std::optional<std::uint64_t> BinaryReader::number(std::size_t at, unsigned size) const {
  if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes_[at + i]);
  }
  return value;
}

std::optional<Object> BinaryReader::objectAt(std::uint64_t index) const {
  if (index >= trailer_.objects) return std::nullopt;
  const auto offset =
      number(static_cast<std::size_t>(trailer_.tableOffset + index * trailer_.offsetSize),
             trailer_.offsetSize);
  if (!offset || *offset < kHeaderSize || *offset >= trailer_.tableOffset) return std::nullopt;
  Object object;
  const auto marker = static_cast<std::uint8_t>(bytes_[*offset]);
  object.kind = marker >> 4;
  object.low = marker & 0x0F;
  object.count = object.low;
  object.payload = static_cast<std::size_t>(*offset) + 1;
  const bool counted = object.kind >= 0x4 && object.kind != 0x8;
  if (counted && object.low == 0x0F) {
    // The count follows as an integer object of its own.
    const auto head = number(object.payload, 1);
    if (!head || (*head >> 4) != 0x1 || (*head & 0x0F) > 3) return std::nullopt;
    const unsigned width = 1u << (*head & 0x0F);
    const auto count = number(object.payload + 1, width);
    if (!count) return std::nullopt;
    object.count = *count;
    object.payload += 1 + width;
  }
  return object;
}

// The object named by a container's reference in `slot`.
std::optional<std::uint64_t> BinaryReader::childRef(const Object& container,
                                                    std::uint64_t slot) const {
  return number(static_cast<std::size_t>(container.payload + slot * trailer_.refSize),
                trailer_.refSize);
}

std::optional<PlistValue> BinaryReader::integer(const Object& object) const {
  if (object.low > 4) return std::nullopt;
  if (object.low == 4) {
    // 128 bits: plain 64-bit values, either sign, are all a writer puts here.
    const auto high = number(object.payload, 8);
    const auto low = number(object.payload + 8, 8);
    if (!high || !low) return std::nullopt;
    const bool negative = (*low >> 63) != 0;
    if (*high == 0 && !negative) return PlistValue{static_cast<std::int64_t>(*low)};
    if (*high == 0) return PlistValue{PlistUnsigned{*low}};
    if (*high == ~std::uint64_t{0} && negative) return PlistValue{static_cast<std::int64_t>(*low)};
    return std::nullopt;
  }
  const auto value = number(object.payload, 1u << object.low);
  if (!value) return std::nullopt;
  // Eight bytes are signed; the shorter widths unsigned.
  return PlistValue{static_cast<std::int64_t>(*value)};
}

std::optional<std::string> BinaryReader::text(const Object& object) const {
  const std::size_t unit = object.kind == 0x6 ? 2 : 1;
  if (object.count > bytes_.size() / unit) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(object.count) * unit;
  if (object.payload > bytes_.size() || length > bytes_.size() - object.payload) {
    return std::nullopt;
  }
  const std::string_view raw = bytes_.substr(object.payload, length);
  if (object.kind == 0x5) return std::string(raw);
  return utf16BigEndianToUtf8(raw);
}

std::optional<PlistValue> BinaryReader::scalar(const Object& object) const {
  switch (object.kind) {
    case 0x0:
      if (object.low == 0x8 || object.low == 0x9) return PlistValue{object.low == 0x9};
      return std::nullopt;  // null and fill objects hold no setting
    case 0x1:
      return integer(object);
    case 0x2:
    case 0x3: {
      // Reals of 4 or 8 bytes; a date is always 8.
      const bool date = object.kind == 0x3;
      if (date ? object.low != 3 : (object.low != 2 && object.low != 3)) break;
      const auto raw = number(object.payload, 1u << object.low);
      if (!raw) break;
      const double real =
          object.low == 2 ? std::bit_cast<float>(static_cast<std::uint32_t>(*raw))
                          : std::bit_cast<double>(*raw);
      return date ? PlistValue{PropertyDate{real}} : PlistValue{real};
    }
    case 0x4: {
      if (object.payload > bytes_.size() || object.count > bytes_.size() - object.payload) break;
      const auto* start = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + object.payload;
      return PlistValue{Bytes(start, start + object.count)};
    }
    case 0x5:
    case 0x6:
      if (auto value = text(object)) return PlistValue{std::move(*value)};
      break;
    case 0x8:
      if (object.low > 7) break;
      if (const auto uid = number(object.payload, object.low + 1u)) return PlistValue{PlistUid{*uid}};
      break;
    default:
      break;
  }
  return std::nullopt;
}

void BinaryReader::deliver(PlistValue value) {
  if (stack_.empty()) {
    result_ = std::move(value);
    return;
  }
  Frame& parent = stack_.back();
  if (parent.object.kind == 0xD) {
    parent.entries.push_back({std::move(parent.pendingKey), std::move(value)});
  } else {
    parent.items.push_back(std::move(value));
  }
}

// Reads object `index`: a scalar is delivered at once, a container becomes a
// frame. False when the file is damaged or breaks a limit.
bool BinaryReader::open(std::uint64_t index) {
  if (++values_ > kMaxPlistValues) return false;
  const auto object = objectAt(index);
  if (!object) return false;
  if (object->kind == 0xA || object->kind == 0xD) {
    if (stack_.size() >= kMaxPlistNesting) return false;
    // Every reference must lie inside the file before any is followed.
    const std::uint64_t perChild = object->kind == 0xD ? 2 : 1;
    if (object->count > bytes_.size() / (perChild * trailer_.refSize)) return false;
    if (object->count > 0 && !childRef(*object, object->count * perChild - 1)) return false;
    stack_.emplace_back();
    stack_.back().object = *object;
    return true;
  }
  auto value = scalar(*object);
  if (!value) {
    // A null, fill or set object inside a container is left out, as no
    // setting can hold one; anything else unreadable is damage.
    const bool skippable = object->kind == 0xC || (object->kind == 0x0 && object->low != 0x8 &&
                                                   object->low != 0x9);
    return skippable && !stack_.empty();
  }
  deliver(std::move(*value));
  return true;
}

// One step of the walk: the next child of the innermost container, or that
// container's end.
bool BinaryReader::step() {
  Frame& frame = stack_.back();
  if (frame.next == frame.object.count) {
    Frame done = std::move(frame);
    stack_.pop_back();
    deliver(done.object.kind == 0xD ? PlistValue{std::move(done.entries)}
                                    : PlistValue{std::move(done.items)});
    return true;
  }
  const std::uint64_t slot = frame.next++;
  if (frame.object.kind == 0xD) {
    const auto keyRef = childRef(frame.object, slot);
    const auto key = keyRef ? objectAt(*keyRef) : std::nullopt;
    if (!key || (key->kind != 0x5 && key->kind != 0x6)) return false;
    auto keyText = text(*key);
    if (!keyText) return false;
    frame.pendingKey = std::move(*keyText);
    const auto valueRef = childRef(frame.object, frame.object.count + slot);
    return valueRef && open(*valueRef);
  }
  const auto ref = childRef(frame.object, slot);
  return ref && open(*ref);
}

std::optional<PlistValue> BinaryReader::read() {
  if (!readTrailer() || !open(trailer_.top)) return std::nullopt;
  while (!stack_.empty()) {
    if (!step()) return std::nullopt;
  }
  return std::move(result_);
}

}  // namespace

std::optional<PlistValue> parseBinaryPropertyList(std::string_view bytes) {
  return BinaryReader(bytes).read();
}

}  // namespace mureval
