// The XML and binary property-list writers.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/linux/plist_codec.h"
#include "platform/linux/plist_text.h"

namespace mureval {

namespace {

// Text as XML character data. Control characters, which XML 1.0 cannot carry
// as such, go as character references that our reader takes back.
void appendEscaped(std::string& out, std::string_view text) {
  // Bytes of 0x80 and above are copied unchanged, so UTF-8 stays as it is. A byte of value 1
  // becomes "&#1;".
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // Without the cast, a signed char would make the bytes of multi-byte characters negative
        // and send them down this branch.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        } else {
          out += c;
        }
    }
  }
}

// std::to_chars gives the shortest digits that read back as the same double, which fit easily in
// the buffer. The names for NaN and infinity are ones std::from_chars accepts.
std::string realText(double real) {
  if (std::isnan(real)) return "nan";
  if (std::isinf(real)) return real < 0 ? "-inf" : "inf";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, real);
  return std::string(text, result.ptr);
}

// Collects the document in out_. write picks the form by the kind of value, and container calls
// write again one level deeper, so the recursion is as deep as the value is nested.
class XmlWriter {
 public:
  std::string finish(const PlistValue& value) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    write(value, 0);
    out_ += "</plist>\n";
    return std::move(out_);
  }

 private:
  // The text stands directly between its tags, because white space added there would become part
  // of a string. `escape` is false only for text made here that holds no markup characters, such
  // as numbers and base64.
  void element(std::size_t depth, std::string_view name, std::string_view text, bool escape) {
    out_.append(depth, '\t');
    out_ += '<';
    out_ += name;
    out_ += '>';
    if (escape) appendEscaped(out_, text); else out_ += text;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  void write(const PlistValue& value, std::size_t depth) {
    struct Visitor {
      XmlWriter& w;
      std::size_t depth;
      void operator()(const std::string& text) { w.element(depth, "string", text, true); }
      void operator()(std::int64_t number) { w.element(depth, "integer", std::to_string(number), false); }
      void operator()(PlistUnsigned number) {
        w.element(depth, "integer", std::to_string(number.value), false);
      }
      void operator()(double real) { w.element(depth, "real", realText(real), false); }
      void operator()(bool flag) {
        w.out_.append(depth, '\t');
        w.out_ += flag ? "<true/>\n" : "<false/>\n";
      }
      void operator()(const PropertyDate& date) {
        w.element(depth, "date", xmlDateText(date.secondsSinceReferenceDate), false);
      }
      void operator()(const Bytes& data) { w.element(depth, "data", base64Encode(data), false); }
      // XML has no UID kind; its number is what a reader can use.
      void operator()(PlistUid uid) { w.element(depth, "integer", std::to_string(uid.value), false); }
      void operator()(const PlistValue::Array& items) { w.container(depth, "array", items); }
      void operator()(const PlistValue::Dictionary& entries) { w.container(depth, "dict", entries); }
    };
    std::visit(Visitor{*this, depth}, value.storage);
  }

  template <typename Children>
  void container(std::size_t depth, std::string_view name, const Children& children) {
    out_.append(depth, '\t');
    // An empty container takes the short form, such as <array/>.
    if (children.empty()) {
      out_ += "<" + std::string(name) + "/>\n";
      return;
    }
    out_ += "<" + std::string(name) + ">\n";
    for (const auto& child : children) {
      // Must be decided at compile time: array children are plain values without a key, so the
      // first branch would not compile for them.
      if constexpr (std::is_same_v<Children, PlistValue::Dictionary>) {
        element(depth + 1, "key", child.key, true);
        write(child.value, depth + 1);
      } else {
        write(child, depth + 1);
      }
    }
    out_.append(depth, '\t');
    out_ += "</" + std::string(name) + ">\n";
  }

  std::string out_;
};

// The fewest bytes that hold `largest`, at least one: 255 needs 1, 256 needs 2. Testing width < 8
// first keeps the shift below 64 bits, where it would be undefined.
unsigned widthFor(std::uint64_t largest) {
  unsigned width = 1;
  while (width < 8 && (largest >> (8 * width)) != 0) ++width;
  return width;
}

// Most significant byte first. The loop counts from width - 1 down to 0 without the unsigned index
// wrapping inside the body.
void appendNumber(std::string& out, std::uint64_t value, unsigned width) {
  for (unsigned i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The binary form: every value one object, numbered in the order met, a
// dictionary's keys before its values.
class BinaryWriter {
 public:
  std::string finish(const PlistValue& value) {
    // The reference size must be settled before add, which writes references into the objects as
    // it goes. The largest object number is the count less one, so 300 objects need two bytes.
    refSize_ = widthFor(count(value) - 1);
    add(value);
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const auto& object : objects_) {
      // Offsets count from the start of the file, so the first object, after the 8-byte header, is
      // at 8.
      offsets.push_back(out.size());
      out += object;
    }
    const std::uint64_t table = out.size();
    // The table comes after all the objects, so a width that holds its position holds every
    // object's offset.
    const unsigned offsetSize = widthFor(table);
    for (const auto offset : offsets) appendNumber(out, offset, offsetSize);
    // The trailer is 32 bytes: these six zeros, the two sizes, then the object count, the number
    // of the top object and the table's position. The top object is 0 because add numbers a
    // container before its contents.
    out.append(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize_);
    appendNumber(out, objects_.size(), 8);
    appendNumber(out, 0, 8);
    appendNumber(out, table, 8);
    return out;
  }

 private:
  // Must agree with add, which makes one object for each value and one for each key, without
  // sharing equal ones. A lower count could make references too narrow.
  static std::uint64_t count(const PlistValue& value) {
    std::uint64_t total = 1;
    if (const auto* items = std::get_if<PlistValue::Array>(&value.storage)) {
      for (const auto& item : *items) total += count(item);
    } else if (const auto* entries = std::get_if<PlistValue::Dictionary>(&value.storage)) {
      for (const auto& entry : *entries) total += 1 + count(entry.value);
    }
    return total;
  }

  // The kind goes in the high four bits and a length below 15 in the low four. Longer lengths
  // follow as an integer object: kind 5 with length 300 gives 5F 11 01 2C.
  static std::string marker(unsigned kind, std::uint64_t length) {
    std::string out;
    if (length < 15) {
      out += static_cast<char>(kind << 4 | length);
      return out;
    }
    out += static_cast<char>(kind << 4 | 0x0F);
    const unsigned width = widthFor(length);
    // Integer sizes are stored as a power of two, so a width of 3 is rounded up to 4 bytes, and 5
    // to 7 up to 8.
    const unsigned power = width == 1 ? 0 : width == 2 ? 1 : width <= 4 ? 2 : 3;
    out += static_cast<char>(0x10 | power);
    appendNumber(out, length, 1u << power);
    return out;
  }

  static std::string integer(std::int64_t number) {
    // Eight bytes are signed, the shorter widths unsigned.
    const auto value = static_cast<std::uint64_t>(number);
    // A negative number needs all eight bytes, as a shorter one would read back as positive. 200
    // fits in one byte and becomes 10 C8.
    const unsigned width = number < 0 ? 8 : widthFor(value);
    const unsigned power = width == 1 ? 0 : width == 2 ? 1 : width <= 4 ? 2 : 3;
    std::string out(1, static_cast<char>(0x10 | power));
    appendNumber(out, value, 1u << power);
    return out;
  }

  static std::string text(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
      // The length is in UTF-16 units, not bytes: a lone 0xE9 character is written as 61 00 E9.
      if (const auto utf16 = utf8ToUtf16BigEndian(text)) return marker(0x6, utf16->size() / 2) + *utf16;
    }
    // ASCII, or bytes that are not UTF-8 at all, which our reader takes back as they are.
    return marker(0x5, text.size()) + text;
  }

  std::string scalar(const PlistValue& value) {
    struct Visitor {
      std::string operator()(const std::string& t) { return text(t); }
      std::string operator()(std::int64_t number) { return integer(number); }
      // Written as 16 bytes with the upper eight zero, since in eight signed bytes a value above
      // the int64 range would read as negative.
      std::string operator()(PlistUnsigned number) {
        std::string out = "\x14";
        appendNumber(out, 0, 8);
        appendNumber(out, number.value, 8);
        return out;
      }
      std::string operator()(double real) {
        std::string out = "\x23";
        appendNumber(out, std::bit_cast<std::uint64_t>(real), 8);
        return out;
      }
      std::string operator()(bool flag) { return flag ? "\x09" : "\x08"; }
      std::string operator()(const PropertyDate& date) {
        std::string out = "\x33";
        appendNumber(out, std::bit_cast<std::uint64_t>(date.secondsSinceReferenceDate), 8);
        return out;
      }
      std::string operator()(const Bytes& data) {
        return marker(0x4, data.size()) + std::string(data.begin(), data.end());
      }
      std::string operator()(PlistUid uid) {
        std::string out = "\x87";
        appendNumber(out, uid.value, 8);
        return out;
      }
      // add builds containers itself, but std::visit needs an overload for every alternative.
      std::string operator()(const PlistValue::Array&) { return {}; }
      std::string operator()(const PlistValue::Dictionary&) { return {}; }
    };
    return std::visit(Visitor{}, value.storage);
  }

  // Numbers `value` and everything in it; returns its object number.
  std::uint64_t add(const PlistValue& value) {
    const std::uint64_t index = objects_.size();
    // Holds the place, so that the container's number comes before those of its contents. The
    // object is built in a local string, because adding children can reallocate objects_ and would
    // invalidate a reference into it.
    objects_.emplace_back();
    std::string object;
    if (const auto* items = std::get_if<PlistValue::Array>(&value.storage)) {
      object = marker(0xA, items->size());
      for (const auto& item : *items) appendNumber(object, add(item), refSize_);
    } else if (const auto* entries = std::get_if<PlistValue::Dictionary>(&value.storage)) {
      object = marker(0xD, entries->size());
      // All key references come before all value references, though the objects are numbered in
      // pairs. For two scalar entries the keys are objects 1 and 3 and the values 2 and 4, giving
      // references 1 3 2 4.
      std::string values;
      for (const auto& entry : *entries) {
        const std::uint64_t key = objects_.size();
        objects_.push_back(text(entry.key));
        appendNumber(object, key, refSize_);
        appendNumber(values, add(entry.value), refSize_);
      }
      object += values;
    } else {
      object = scalar(value);
    }
    objects_[index] = std::move(object);
    return index;
  }

  unsigned refSize_ = 1;
  // The encoded objects, indexed by object number. finish does not clear them, so a writer serves
  // one document.
  std::vector<std::string> objects_;
};

}  // namespace

std::string writeXmlPropertyList(const PlistValue& value) { return XmlWriter().finish(value); }

std::string writeBinaryPropertyList(const PlistValue& value) {
  return BinaryWriter().finish(value);
}

// Any format other than kBinary is written as XML.
std::string writePropertyList(const PlistValue& value, PlistFormat format) {
  return format == PlistFormat::kBinary ? writeBinaryPropertyList(value)
                                        : writeXmlPropertyList(value);
}

}  // namespace mureval
