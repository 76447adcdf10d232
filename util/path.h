#pragma once

#include <string>
#include <string_view>

namespace mureval {

// Appends `component` to `folder` after exactly one "/": a folder text that
// already ends in "/" gets none added, an empty folder text gives the
// component alone. Nothing else is normalised.
std::string appendingPathComponent(std::string_view folder, std::string_view component);

}  // namespace mureval
