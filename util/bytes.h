#pragma once

#include <cstdint>
#include <vector>

// A body, a file's contents, a property-list data value.
using Bytes = std::vector<std::uint8_t>;
