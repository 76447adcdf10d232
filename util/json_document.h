#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mureval {

// The top-level value of a JSON document, accepted only when it is an object
// or an array; nullopt for anything else (not JSON, trailing bytes, a lone
// text, number, boolean or null). Parse errors never escape as exceptions.
[[nodiscard]] std::optional<nlohmann::json> parseJsonDocument(std::string_view bytes);

}  // namespace mureval
