// The Bing archive document: any bytes give a path text or nothing, never a
// crash, an exception or unbounded work.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/sources/document_readers.h"
#include "fuzz_check.h"
#include "util/json_document.h"
#include "util/text.h"

namespace mureval {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto path = bingImagePath(body);
  // A path only ever comes from a document the JSON reader accepts.
  if (path) FUZZ_CHECK(parseJsonDocument(body).has_value());
  return 0;
}

}  // namespace mureval
