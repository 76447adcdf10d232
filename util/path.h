#pragma once

#include <string>
#include <string_view>

namespace mureval {

// Appends `component` to `folder` after exactly one "/": a folder text that
// already ends in "/" gets none added, an empty folder text gives the
// component alone. Nothing else is normalised.
std::string appendingPathComponent(std::string_view folder, std::string_view component);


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
