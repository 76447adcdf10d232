/*
 * Reads JSON text into a value and narrows what it accepts by the top-level kind.
 */
#include "util/json_document.h"

namespace mureval {

std::optional<nlohmann::json> parseJsonDocument(std::string_view bytes) {
  nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr,
                                               /*allow_exceptions=*/false);
  // With exceptions off, a syntax error arrives as a discarded value.
  if (value.is_discarded()) return std::nullopt;
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  return value;
}

}  // namespace mureval
