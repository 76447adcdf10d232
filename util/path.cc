/*
 * Joins path texts and turns a path into a percent-encoded file URL, byte by byte; the working
 * folder is read only for a path without a leading "/".
 */
#include "util/path.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace mureval {

std::string appendingPathComponent(std::string_view folder, std::string_view component) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += component;
  return joined;
}

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

// The current working folder; the empty text when it cannot be read.
std::string workingFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

}  // namespace

FileURL fileURLWithPath(const std::string& path) {
  FileURL url;
  url.path = path.starts_with('/') ? path : appendingPathComponent(workingFolder(), path);
  url.uri = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : url.path) {
    // Unsigned, so that a byte from 0x80 up shifts to an index of 8 to 15 and not to a negative
    // one.
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || c == '/') {
      url.uri += ch;
    } else {
      // High half first: a space, 0x20, becomes "%20", and 0xC3 becomes "%C3".
      url.uri += '%';
      url.uri += kHex[c >> 4];
      url.uri += kHex[c & 0xF];
    }
  }
  return url;
}

}  // namespace mureval
