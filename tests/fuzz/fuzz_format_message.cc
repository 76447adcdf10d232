// Message formatting: each "%@" takes the next argument whole, a "%@" with no
// argument left becomes nothing, and every other byte is copied, a "%" in an
// argument included. Checked against a second, plainly written formatter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "shared/zr_logger.h"

namespace mureval {

namespace {

std::string reference(std::string_view format, const std::vector<std::string_view>& args) {
  std::string out;
  std::size_t used = 0;
  while (!format.empty()) {
    const std::size_t at = format.find("%@");
    out += format.substr(0, at);
    if (at == std::string_view::npos) break;
    if (used < args.size()) out += args[used++];
    format.remove_prefix(at + 2);
  }
  return out;
}

}  // namespace

// Input: the format, then the arguments, separated by 0x00 bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> parts;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (;;) {
    const std::size_t zero = input.find('\0', start);
    parts.push_back(input.substr(start, zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  const std::string_view format = parts.front();
  const std::vector<std::string_view> args(parts.begin() + 1, parts.end());
  FUZZ_CHECK(ZRFormatMessage(format, args) == reference(format, args));
  return 0;
}

}  // namespace mureval
