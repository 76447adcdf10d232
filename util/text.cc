#include "util/text.h"

#include <climits>

#include <unicode/ustring.h>

namespace mureval {

// Strict check: without a substitution character ICU rejects every
// ill-formed sequence instead of replacing it; measuring is enough.
std::optional<std::string> textFromUtf8(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  if (bytes.empty()) return std::string();
  int32_t needed = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &needed, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  return std::string(bytes);
}

bool containsControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Without the cast, bytes of multi-byte characters could be negative and pass for values below
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace mureval
