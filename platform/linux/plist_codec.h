#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shared/property_value.h"

namespace mureval {

// Property lists in their XML and binary ("bplist00") formats, read and
// written by our own code, so that every release reads and writes them alike.
// Both readers keep their own stack instead of recursing and are linear in
// the size of the file.
enum class PlistFormat { kXml, kBinary };

// Containers nested deeper than this are refused: a settings file has no use
// for them, and the writers and conversions below recurse once per level.
inline constexpr std::size_t kMaxPlistNesting = 256;
// At most this many values in one document. A binary list can name one
// object from many places, so a small file could otherwise unfold into an
// enormous tree.
inline constexpr std::size_t kMaxPlistValues = std::size_t{1} << 20;

// An integer above INT64_MAX, which only the unsigned reading can hold.
struct PlistUnsigned {
  std::uint64_t value = 0;
  bool operator==(const PlistUnsigned&) const = default;
};
// A binary list's UID object (keyed archives use them).
struct PlistUid {
  std::uint64_t value = 0;
  bool operator==(const PlistUid&) const = default;
};

struct PlistEntry;

// A value exactly as the file holds it, so that a rewrite keeps every value
// another program stored: its kind, sign, range, fraction and key order.
struct PlistValue {
  using Array = std::vector<PlistValue>;
  using Dictionary = std::vector<PlistEntry>;  // in file order
  using Storage = std::variant<std::string, std::int64_t, PlistUnsigned, double, bool,
                               PropertyDate, Bytes, PlistUid, Array, Dictionary>;
  Storage storage;
};

struct PlistEntry {
  std::string key;
  PlistValue value;
};

struct PlistDocument {
  PlistFormat format = PlistFormat::kXml;
  PlistValue root;
};

// The document in `bytes`; nullopt when it is no well-formed property list
// in either format, or nests or holds more than the limits above.
[[nodiscard]] std::optional<PlistDocument> parsePropertyList(std::string_view bytes);
[[nodiscard]] std::optional<PlistValue> parseXmlPropertyList(std::string_view bytes);
[[nodiscard]] std::optional<PlistValue> parseBinaryPropertyList(std::string_view bytes);

// The file form of `value`. XML dates keep whole seconds (rounded down), as
// the format does; the binary form keeps every value exactly.
[[nodiscard]] std::string writePropertyList(const PlistValue& value, PlistFormat format);
[[nodiscard]] std::string writeXmlPropertyList(const PlistValue& value);
[[nodiscard]] std::string writeBinaryPropertyList(const PlistValue& value);

// What the agent sees of a value: integers above INT64_MAX and UIDs beyond
// it read as INT64_MAX, UIDs as integers, a dictionary's repeated key keeps
// its last value.
[[nodiscard]] PropertyValue toPropertyValue(const PlistValue& value);
[[nodiscard]] PlistValue fromPropertyValue(const PropertyValue& value);

// The parsed document as the agent sees it.
struct DecodedPlist {
  PlistFormat format = PlistFormat::kXml;
  PropertyValue value;
};
[[nodiscard]] std::optional<DecodedPlist> decodePropertyList(std::string_view bytes);
[[nodiscard]] std::string encodeXmlPropertyList(const PropertyValue& value);

}  // namespace mureval
