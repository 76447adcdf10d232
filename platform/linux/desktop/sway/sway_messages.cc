/*
 * Turns sway's JSON replies into screens or a status, and builds the command that sets a
 * background. Malformed JSON parses to a discarded value, which is not an array, so one test
 * rejects both bad syntax and a wrong top-level type. The command builder repeats the name and
 * path checks itself, so no caller can get a command with a quote or space inside its arguments.
 */
#include "platform/linux/desktop/sway/sway_messages.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/linux/desktop/screen_order.h"

namespace mureval {

namespace {

using nlohmann::json;

// Explicit ranges do not depend on the locale, and they refuse the bytes of non-ASCII UTF-8
// characters.
bool isPlainChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

// A whole number of the rectangle that fits an int; 0 otherwise.
int rectValue(const json& rect, const char* key) {
  const auto it = rect.find(key);
  if (it == rect.end() || !it->is_number_integer()) return 0;
  const auto value = it->get<int64_t>();
  // Compared as 64 bits before narrowing: 3000000000 gives 0 instead of a wrapped negative number.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return 0;
  }
  return static_cast<int>(value);
}

}  // namespace

std::optional<std::vector<Screen>> parseSwayOutputs(std::string_view reply) {
  const json outputs = json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!outputs.is_array()) return std::nullopt;
  std::vector<Screen> screens;
  for (const json& output : outputs) {
    if (!output.is_object()) continue;
    const auto name = output.find("name");
    const auto active = output.find("active");
    // An incomplete or inactive entry is skipped without failing the whole list. The type tests
    // come before get(), which throws on a mismatch.
    if (name == output.end() || !name->is_string() || active == output.end() ||
        !active->is_boolean() || !active->get<bool>()) {
      continue;
    }
    Screen screen{name->get<std::string>()};
    // An active output without a rectangle stays listed, with Screen's default position and size.
    if (const auto rect = output.find("rect"); rect != output.end() && rect->is_object()) {
      screen.x = rectValue(*rect, "x");
      screen.y = rectValue(*rect, "y");
      screen.width = rectValue(*rect, "width");
      screen.height = rectValue(*rect, "height");
    }
    screens.push_back(std::move(screen));
  }
  return orderScreens(std::move(screens));
}

Status parseSwayCommandReply(std::string_view reply) {
  const json results = json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!results.is_array() || results.empty()) return Status::Error("sway gave no command result");
  for (const json& result : results) {
    // A missing or non-boolean "success" counts as a failure, and the first failed entry alone
    // supplies the message.
    const auto success = result.is_object() ? result.find("success") : result.end();
    if (result.is_object() && success != result.end() && success->is_boolean() &&
        success->get<bool>()) {
      continue;
    }
    std::string message = "sway refused the command";
    if (result.is_object()) {
      if (const auto error = result.find("error"); error != result.end() && error->is_string()) {
        message += ": " + error->get<std::string>();
      }
    }
    return Status::Error(message);
  }
  return Status::Ok();
}

bool isPlainSwayOutputName(std::string_view name) {
  // all_of is true for an empty range, so the empty name needs its own test.
  return !name.empty() && std::all_of(name.begin(), name.end(), isPlainChar);
}

bool isPlainSwayPath(std::string_view path) {
  return path.starts_with('/') &&
         std::all_of(path.begin(), path.end(), [](char c) { return c == '/' || isPlainChar(c); });
}

std::optional<std::string> swayBackgroundCommand(std::string_view output,
                                                 std::string_view path) {
  if (!isPlainSwayOutputName(output) || !isPlainSwayPath(path)) return std::nullopt;
  return "output \"" + std::string(output) + "\" bg \"" + std::string(path) + "\" fill";
}

}  // namespace mureval
