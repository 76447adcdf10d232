#pragma once

#include <optional>
#include <string>

namespace mureval {

// What an image source hands to the rest of the run.
struct SourceResult {
  std::optional<std::string> imageUrl;  // absent only after a page without its tag
  std::optional<std::string> fileName;  // a bare name, no folder
  bool needsExtension = false;          // true: sniff the extension from the bytes
};

}  // namespace mureval
