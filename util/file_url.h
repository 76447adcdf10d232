#pragma once

#include <string>

namespace mureval {

// A file URL: the absolute path it names, and its "file://" text with every
// byte outside the unreserved set and "/" percent-encoded.
struct FileURL {
  std::string path;
  std::string uri;
};

// The file URL of `path`; a relative path is taken against the current
// working folder. The path is otherwise used unchanged.
FileURL fileURLWithPath(const std::string& path);

}  // namespace mureval
