/*
 * Joins two path texts as plain strings, without ever consulting the file system.
 */
#include "util/path.h"

namespace mureval {

std::string appendingPathComponent(std::string_view folder, std::string_view component) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += component;
  return joined;
}

}  // namespace mureval
