// The preferences file reader, and the rewrite that the settings tool makes
// of it. Any bytes decode to a value or to nothing, never to a crash, a deep
// recursion or a long stall (the seeds hold deep nesting and wide documents).
// What decodes must survive the tool's rewrite in its own format: written
// again, it decodes to a document that writes the very same bytes, so no
// value changes on a second pass and the XML form, where dates keep whole
// seconds, is stable after the first. A file the tool writes and then cannot
// read would count as corrupt, and the next write would set it aside with
// every stored key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "platform/linux/plist_codec.h"
#include "shared/property_value.h"

namespace mureval {

namespace {

// What the agent does with a stored value: its two conversions and its text.
void useLikeTheAgent(const PropertyValue& value) {
  (void)value.boolValue();
  (void)value.intValue();
  (void)value.description();
}

void checkRewrite(const PlistDocument& document) {
  const std::string written = writePropertyList(document.root, document.format);
  const auto reread = parsePropertyList(written);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(reread->format == document.format);
  const std::string again = writePropertyList(reread->root, reread->format);
  if (document.format == PlistFormat::kBinary) {
    // The binary form keeps every value exactly.
    FUZZ_CHECK(again == written);
    return;
  }
  if (again != written) {
    std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", written.c_str(), again.c_str());
    FUZZ_CHECK(!"the rewrite changed a value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto document = parsePropertyList(bytes);
  if (!document) return 0;
  const PropertyValue value = toPropertyValue(document->root);
  useLikeTheAgent(value);
  if (const auto* entries = std::get_if<PropertyValue::Dictionary>(&value.storage())) {
    for (const auto& [key, item] : *entries) useLikeTheAgent(item);
  }
  checkRewrite(*document);
  // The other format holds the document too.
  checkRewrite(PlistDocument{document->format == PlistFormat::kXml ? PlistFormat::kBinary
                                                                   : PlistFormat::kXml,
                             document->root});
  return 0;
}

}  // namespace mureval
