#include "util/path.h"

std::string appendingPathComponent(std::string_view folder, std::string_view component) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += component;
  return joined;
}
