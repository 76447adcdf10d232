#include "platform/linux/plist_codec.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>
#include <variant>

namespace mureval {

namespace {

using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

PlistPtr owned(plist_t node) { return PlistPtr(node, plist_free); }

std::string xmlText(plist_t node) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  std::string text = xml ? std::string(xml, length) : std::string();
  if (xml) plist_to_xml_free(xml);
  return text;
}

// libplist keeps every integer in 64 unsigned bits: a negative number as its
// two's complement. Only its writers tell such a number from an unsigned one
// above INT64_MAX, so those rare values are told apart by their XML form.
std::int64_t integerOf(plist_t node) {
  std::uint64_t raw = 0;
  plist_get_uint_val(node, &raw);
  if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(raw);
  }
  const auto copy = owned(plist_copy(node));
  if (xmlText(copy.get()).find("<integer>-") != std::string::npos) {
    return static_cast<std::int64_t>(raw);
  }
  return std::numeric_limits<std::int64_t>::max();
}

// Seconds since 2001-01-01 00:00:00 UTC, the format's own epoch, which
// libplist 2.2 keeps. It splits a date into whole seconds towards zero and the
// magnitude of the fraction, so a negative date subtracts its fraction (and a
// date less than a second before the epoch reads as one after it).
double dateOf(plist_t node) {
  std::int32_t seconds = 0;
  std::int32_t micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  if (seconds < 0 && micros > 0) return seconds - micros / 1e6;
  return seconds + micros / 1e6;
}

std::optional<PropertyValue> fromNode(plist_t node);

PropertyValue::Array arrayOf(plist_t node) {
  PropertyValue::Array items;
  const std::uint32_t size = plist_array_get_size(node);
  for (std::uint32_t i = 0; i < size; ++i) {
    if (auto item = fromNode(plist_array_get_item(node, i))) items.push_back(std::move(*item));
  }
  return items;
}

// The text of a dictionary key; nullopt when it holds a NUL, which a binary
// list can encode. libplist asserts, and so aborts the process, when such a
// key is read, but its XML writer shows the NUL safely. No setting's key
// holds one, and XML could not carry it.
std::optional<std::string> keyText(plist_t keyNode) {
  if (keyNode == nullptr || xmlText(keyNode).find('\0') != std::string::npos) {
    return std::nullopt;
  }
  char* key = nullptr;
  plist_get_key_val(keyNode, &key);
  if (key == nullptr) return std::nullopt;
  std::string text(key);
  std::free(key);
  return text;
}

PropertyValue::Dictionary dictionaryOf(plist_t node) {
  PropertyValue::Dictionary entries;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  for (;;) {
    plist_t value = nullptr;
    // The key is read apart, through keyText.
    plist_dict_next_item(node, iter, nullptr, &value);
    if (value == nullptr) break;
    const auto key = keyText(plist_dict_item_get_key(value));
    if (auto converted = fromNode(value); converted && key) {
      entries.insert_or_assign(*key, std::move(*converted));
    }
  }
  std::free(iter);
  return entries;
}

// The value of one node; nullopt for the kinds a preferences domain cannot hold.
std::optional<PropertyValue> fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return PropertyValue(flag != 0);
    }
    case PLIST_UINT:
      return PropertyValue(integerOf(node));
    case PLIST_UID: {
      std::uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      return PropertyValue(static_cast<std::int64_t>(uid));
    }
    case PLIST_REAL: {
      double real = 0;
      plist_get_real_val(node, &real);
      return PropertyValue(real);
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return PropertyValue(text ? std::string(text, length) : std::string());
    }
    case PLIST_DATE:
      return PropertyValue(PropertyDate{dateOf(node)});
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const auto* data = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
      return PropertyValue(data ? Bytes(data, data + length) : Bytes());
    }
    case PLIST_ARRAY:
      return PropertyValue(arrayOf(node));
    case PLIST_DICT:
      return PropertyValue(dictionaryOf(node));
    default:
      return std::nullopt;
  }
}

// Whole seconds, rounded down: the XML writer would round a fraction of a
// negative date towards zero instead.
plist_t dateNode(double secondsSinceReferenceDate) {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  const double whole = std::floor(secondsSinceReferenceDate);
  if (std::isnan(whole)) return plist_new_date(0, 0);
  return plist_new_date(static_cast<std::int32_t>(std::clamp(whole, kMin, kMax)), 0);
}

plist_t toNode(const PropertyValue& value) {
  struct Visitor {
    plist_t operator()(const std::string& text) const { return plist_new_string(text.c_str()); }
    plist_t operator()(std::int64_t number) const {
      return plist_new_uint(static_cast<std::uint64_t>(number));
    }
    plist_t operator()(double number) const { return plist_new_real(number); }
    plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
    plist_t operator()(const PropertyDate& date) const {
      return dateNode(date.secondsSinceReferenceDate);
    }
    plist_t operator()(const Bytes& data) const {
      return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    plist_t operator()(const PropertyValue::Array& items) const {
      plist_t array = plist_new_array();
      for (const auto& item : items) plist_array_append_item(array, toNode(item));
      return array;
    }
    plist_t operator()(const PropertyValue::Dictionary& entries) const {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : entries) plist_dict_set_item(dict, key.c_str(), toNode(item));
      return dict;
    }
  };
  return std::visit(Visitor{}, value.storage());
}

}  // namespace

std::optional<DecodedPlist> decodePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  const auto length = static_cast<std::uint32_t>(bytes.size());
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), length, &root);
  if (root == nullptr) return std::nullopt;
  const auto guard = owned(root);
  auto value = fromNode(root);
  if (!value) return std::nullopt;
  const auto format = plist_is_binary(bytes.data(), length) ? PlistFormat::kBinary
                                                            : PlistFormat::kXml;
  return DecodedPlist{format, std::move(*value)};
}

std::string encodeXmlPropertyList(const PropertyValue& value) {
  const auto root = owned(toNode(value));
  return xmlText(root.get());
}

}  // namespace mureval
