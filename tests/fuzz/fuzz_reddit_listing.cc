// The Reddit listing. The chosen post's file name becomes part of the image
// path, so beyond "no crash" it must be a plain name: not empty, no "/", no
// control byte (a NUL would cut the path short), not "." or "..", a suffix
// of the chosen URL that ends in an image suffix, and well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/sources/document_readers.h"
#include "fuzz_check.h"
#include "util/text.h"

namespace mureval {

namespace {

bool endsInImageSuffix(std::string_view name) {
  return name.ends_with(".jpg") || name.ends_with(".png") || name.ends_with(".gif");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const RedditPick pick = topRedditImage(body);
  if (pick.outcome != RedditPick::Outcome::kFound) {
    FUZZ_CHECK(pick.url.empty() && pick.fileName.empty());
    return 0;
  }
  const std::string_view name = pick.fileName;
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.find('/') == std::string_view::npos);
  FUZZ_CHECK(!containsControlCharacter(name));
  FUZZ_CHECK(name != "." && name != "..");
  FUZZ_CHECK(endsInImageSuffix(name));
  FUZZ_CHECK(std::string_view(pick.url).ends_with(name));
  FUZZ_CHECK(textFromUtf8(name).has_value());
  return 0;
}

}  // namespace mureval
