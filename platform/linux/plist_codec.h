#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/property_value.h"

namespace mureval {

// Property-list documents in libplist's two formats, to and from PropertyValue.
enum class PlistFormat { kXml, kBinary };

struct DecodedPlist {
  PlistFormat format = PlistFormat::kXml;
  PropertyValue value;
};

// Parses an XML or binary property list; nullopt when it is neither.
[[nodiscard]] std::optional<DecodedPlist> decodePropertyList(std::string_view bytes);

// The XML property list of `value`. Dates keep whole seconds only, as the
// XML format does.
[[nodiscard]] std::string encodeXmlPropertyList(const PropertyValue& value);

}  // namespace mureval
