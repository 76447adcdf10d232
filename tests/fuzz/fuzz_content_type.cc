// Extension sniffing and the image path it completes. The first byte alone
// picks the extension; empty data has none and is never read past its end.
// The path is the folder, "/", the name and the extension when asked for,
// and the stored bytes are the data unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "agent/output/output.h"
#include "fuzz_check.h"
#include "platform/fake/fake_platform_services.h"

namespace mureval {

std::string errorLogFileName;  // the console: the fake keeps what is written

namespace {

std::optional<std::string> extensionOf(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  switch (data[0]) {
    case 'G': return "gif";
    case 'I': case 'M': return "tiff";
    case 0x89: return "png";
    case 0xFF: return "jpg";
    default: return std::nullopt;
  }
}

}  // namespace

// Input: one flag byte, a file name up to the first 0x00 byte, then the data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes whole(data, data + size);
  FUZZ_CHECK(contentTypeForImageData(whole) == extensionOf(whole));
  if (size == 0) return 0;

  const bool needsExtension = (data[0] & 1) != 0;
  std::size_t end = 1;
  while (end < size && data[end] != 0) ++end;
  const std::string fileName(reinterpret_cast<const char*>(data + 1), end - 1);
  const Bytes image(data + std::min(end + 1, size), data + size);

  FakePlatformServices platform;
  platform.addFolder("/pics");
  const auto path = storeImageFile(platform, "/pics", fileName, needsExtension, image);
  std::string want = "/pics/" + fileName;
  if (needsExtension && extensionOf(image)) want += "." + *extensionOf(image);
  FUZZ_CHECK(platform.writtenPaths.size() == 1 && platform.writtenPaths[0] == want);
  if (path) {
    FUZZ_CHECK(*path == want);
    FUZZ_CHECK(platform.fileBytes(want) == image);
  } else {
    FUZZ_CHECK(!platform.standardError.empty());
  }
  return 0;
}

}  // namespace mureval
