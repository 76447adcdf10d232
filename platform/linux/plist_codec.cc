/*
 * Picks the parser for a property list by its first bytes and converts between two value trees:
 * PlistValue, which mirrors the file, and PropertyValue, which the agent uses. Decoding parses and
 * then converts; encoding converts back and then writes XML. The trip through PropertyValue loses
 * detail, such as UIDs and very large integers, so a faithful rewrite has to work on the
 * PlistDocument.
 */
#include "platform/linux/plist_codec.h"

#include <limits>

namespace mureval {

namespace {

// The comparison is made unsigned, because a plain cast would turn 9223372036854775808 into a
// negative number; here it gives 9223372036854775807.
std::int64_t saturated(std::uint64_t value) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<PlistDocument> parsePropertyList(std::string_view bytes) {
  // The prefix settles the format: a list that starts this way but fails in the binary reader is
  // refused, not tried as XML.
  if (bytes.starts_with("bplist")) {
    auto root = parseBinaryPropertyList(bytes);
    if (!root) return std::nullopt;
    return PlistDocument{PlistFormat::kBinary, std::move(*root)};
  }
  auto root = parseXmlPropertyList(bytes);
  if (!root) return std::nullopt;
  return PlistDocument{PlistFormat::kXml, std::move(*root)};
}

// Recurses once per container level, so stack use depends on the nesting limit the parser applied.
PropertyValue toPropertyValue(const PlistValue& value) {
  struct Visitor {
    PropertyValue operator()(const std::string& text) const { return PropertyValue(text); }
    PropertyValue operator()(std::int64_t number) const { return PropertyValue(number); }
    PropertyValue operator()(PlistUnsigned number) const {
      return PropertyValue(saturated(number.value));
    }
    PropertyValue operator()(double real) const { return PropertyValue(real); }
    PropertyValue operator()(bool flag) const { return PropertyValue(flag); }
    PropertyValue operator()(const PropertyDate& date) const { return PropertyValue(date); }
    PropertyValue operator()(const Bytes& data) const { return PropertyValue(data); }
    PropertyValue operator()(PlistUid uid) const { return PropertyValue(saturated(uid.value)); }
    PropertyValue operator()(const PlistValue::Array& items) const {
      PropertyValue::Array out;
      out.reserve(items.size());
      for (const auto& item : items) out.push_back(toPropertyValue(item));
      return PropertyValue(std::move(out));
    }
    PropertyValue operator()(const PlistValue::Dictionary& entries) const {
      PropertyValue::Dictionary out;
      // Entries come in file order and a later one overwrites an earlier one, so a=1 followed by
      // a=2 leaves a=2.
      for (const auto& entry : entries) out.insert_or_assign(entry.key, toPropertyValue(entry.value));
      return PropertyValue(std::move(out));
    }
  };
  return std::visit(Visitor{}, value.storage);
}

// Never yields PlistUnsigned or PlistUid, so a UID that passed through toPropertyValue comes back
// as a plain integer.
PlistValue fromPropertyValue(const PropertyValue& value) {
  struct Visitor {
    PlistValue operator()(const std::string& text) const { return PlistValue{text}; }
    PlistValue operator()(std::int64_t number) const { return PlistValue{number}; }
    PlistValue operator()(double real) const { return PlistValue{real}; }
    PlistValue operator()(bool flag) const { return PlistValue{flag}; }
    PlistValue operator()(const PropertyDate& date) const { return PlistValue{date}; }
    PlistValue operator()(const Bytes& data) const { return PlistValue{data}; }
    PlistValue operator()(const PropertyValue::Array& items) const {
      PlistValue::Array out;
      out.reserve(items.size());
      for (const auto& item : items) out.push_back(fromPropertyValue(item));
      return PlistValue{std::move(out)};
    }
    PlistValue operator()(const PropertyValue::Dictionary& entries) const {
      PlistValue::Dictionary out;
      out.reserve(entries.size());
      // Entries take the order in which the source dictionary iterates; the order of the original
      // file is already gone.
      for (const auto& [key, item] : entries) out.push_back({key, fromPropertyValue(item)});
      return PlistValue{std::move(out)};
    }
  };
  return std::visit(Visitor{}, value.storage());
}

// The format is returned beside the value because the converted tree no longer shows which form it
// came from.
std::optional<DecodedPlist> decodePropertyList(std::string_view bytes) {
  auto document = parsePropertyList(bytes);
  if (!document) return std::nullopt;
  return DecodedPlist{document->format, toPropertyValue(document->root)};
}

std::string encodeXmlPropertyList(const PropertyValue& value) {
  return writeXmlPropertyList(fromPropertyValue(value));
}

}  // namespace mureval
