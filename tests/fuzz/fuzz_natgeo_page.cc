// The National Geographic page. ogImageAddress runs a linear search that must
// give the same answer as a plain first-match search for the tag pattern;
// on inputs small enough for the plain (quadratic) search, both are run and
// compared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/regex.h>

#include "agent/sources/document_readers.h"
#include "fuzz_check.h"
#include "util/regular_expression.h"
#include "util/text.h"

namespace mureval {

namespace {

constexpr std::size_t kCompareUpTo = 4096;

// The first match of the pattern over the whole text, as one find() gives it.
std::optional<std::string> plainSearch(std::string_view body) {
  static const RegularExpression tag(R"re(<meta property="og:image" content="(.*)"/>)re");
  if (!textFromUtf8(body)) return std::nullopt;
  return tag.firstMatchGroup(body, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto address = ogImageAddress(body);
  if (size <= kCompareUpTo) FUZZ_CHECK(address == plainSearch(body));
  return 0;
}

}  // namespace mureval
