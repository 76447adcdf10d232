#pragma once

#include <cstdint>
#include <vector>

namespace mureval {

// A body, a file's contents, a property-list data value.
using Bytes = std::vector<std::uint8_t>;

}  // namespace mureval
