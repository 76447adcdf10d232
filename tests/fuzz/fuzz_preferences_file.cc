// The preferences file reader, and the rewrite that the settings tool makes
// of it. Any bytes decode to a value or to nothing, never to a crash. What
// decodes must survive the tool's rewrite: its XML form decodes again, to the
// same value except where the format is coarser (dates keep whole seconds,
// rounded down, within libplist's 32-bit range; a text or key ends at its
// first NUL, which XML cannot hold). A file the tool writes and then cannot
// read would count as corrupt, and the next write would set it aside with
// every stored key.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "platform/linux/plist_codec.h"
#include "shared/property_value.h"

namespace mureval {

namespace {

bool sameAfterRewrite(const PropertyValue& original, const PropertyValue& reread);

bool sameArrays(const PropertyValue::Array& a, const PropertyValue::Array& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameAfterRewrite(a[i], b[i])) return false;
  }
  return true;
}

bool sameDictionaries(const PropertyValue::Dictionary& a, const PropertyValue::Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || !sameAfterRewrite(i->second, j->second)) return false;
  }
  return true;
}

bool sameAfterRewrite(const PropertyValue& original, const PropertyValue& reread) {
  if (original.kind() != reread.kind()) return false;
  const auto& a = original.storage();
  const auto& b = reread.storage();
  switch (original.kind()) {
    case PropertyValue::Kind::kReal: {
      const double x = std::get<double>(a);
      const double y = std::get<double>(b);
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case PropertyValue::Kind::kDate: {
      const double x = std::get<PropertyDate>(a).secondsSinceReferenceDate;
      const double y = std::get<PropertyDate>(b).secondsSinceReferenceDate;
      constexpr double kMin = std::numeric_limits<std::int32_t>::min();
      constexpr double kMax = std::numeric_limits<std::int32_t>::max();
      return std::isnan(x) || std::clamp(std::floor(x), kMin, kMax) == y;
    }
    case PropertyValue::Kind::kArray:
      return sameArrays(std::get<PropertyValue::Array>(a), std::get<PropertyValue::Array>(b));
    case PropertyValue::Kind::kDictionary:
      return sameDictionaries(std::get<PropertyValue::Dictionary>(a),
                              std::get<PropertyValue::Dictionary>(b));
    default:
      return original == reread;
  }
}

std::string upToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// `value` as far as XML can carry it: texts and keys cut at their first NUL.
// Keys that become equal keep the value of the last one, as the writer does.
PropertyValue asXmlCarriesIt(const PropertyValue& value) {
  if (const auto* text = value.text()) return PropertyValue(upToNul(*text));
  if (const auto* items = std::get_if<PropertyValue::Array>(&value.storage())) {
    PropertyValue::Array out;
    for (const auto& item : *items) out.push_back(asXmlCarriesIt(item));
    return PropertyValue(std::move(out));
  }
  if (const auto* entries = std::get_if<PropertyValue::Dictionary>(&value.storage())) {
    PropertyValue::Dictionary out;
    for (const auto& [key, item] : *entries) {
      out.insert_or_assign(upToNul(key), asXmlCarriesIt(item));
    }
    return PropertyValue(std::move(out));
  }
  return value;
}

// What the agent does with a stored value: its two conversions and its text.
void useLikeTheAgent(const PropertyValue& value) {
  (void)value.boolValue();
  (void)value.intValue();
  (void)value.description();
}

// The value with every kind and exact number spelled out, for a failure report.
std::string dump(const PropertyValue& value) {
  char number[64];
  switch (value.kind()) {
    case PropertyValue::Kind::kReal:
      std::snprintf(number, sizeof number, "real(%a)", std::get<double>(value.storage()));
      return number;
    case PropertyValue::Kind::kDate:
      std::snprintf(number, sizeof number, "date(%a)",
                    std::get<PropertyDate>(value.storage()).secondsSinceReferenceDate);
      return number;
    case PropertyValue::Kind::kArray: {
      std::string out = "[";
      for (const auto& item : std::get<PropertyValue::Array>(value.storage())) {
        out += dump(item) + ",";
      }
      return out + "]";
    }
    case PropertyValue::Kind::kDictionary: {
      std::string out = "{";
      for (const auto& [key, item] : std::get<PropertyValue::Dictionary>(value.storage())) {
        out += "\"" + key + "\":" + dump(item) + ",";
      }
      return out + "}";
    }
    default:
      return std::string(kindName(value.kind())) + "(" + value.description() + ")";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = decodePropertyList(bytes);
  if (!decoded) return 0;
  useLikeTheAgent(decoded->value);
  if (const auto* entries = std::get_if<PropertyValue::Dictionary>(&decoded->value.storage())) {
    for (const auto& [key, value] : *entries) useLikeTheAgent(value);
  }
  const std::string xml = encodeXmlPropertyList(decoded->value);
  const auto reread = decodePropertyList(xml);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(reread->format == PlistFormat::kXml);
  if (!sameAfterRewrite(asXmlCarriesIt(decoded->value), reread->value)) {
    std::fprintf(stderr, "read:    %s\nreread:  %s\n", dump(decoded->value).c_str(),
                 dump(reread->value).c_str());
    FUZZ_CHECK(!"the rewrite changed a value");
  }
  return 0;
}

}  // namespace mureval
