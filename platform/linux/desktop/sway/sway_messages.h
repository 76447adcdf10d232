#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "util/status.h"

namespace mureval {

// The sway IPC payloads the backend reads and the command it sends. Nothing
// here throws.

// The active outputs in the get_outputs reply, with their layout
// rectangles, in the shared order (orderScreens: sway has no primary, and
// its own list order is not the layout's); nullopt when the reply is not a JSON array.
[[nodiscard]] std::optional<std::vector<Screen>> parseSwayOutputs(std::string_view reply);

// Ok when the run_command reply lists at least one command and every one of
// them succeeded; otherwise an error with sway's own text where it gave one.
[[nodiscard]] Status parseSwayCommandReply(std::string_view reply);

// True when `name` is made only of letters, digits, '.', '_' and '-': such a
// name means the same to sway's command parser inside double quotes.
[[nodiscard]] bool isPlainSwayOutputName(std::string_view name);

// True when `path` is absolute and made only of letters, digits, '/', '.',
// '_' and '-'. sway expands a background path as shell words ($(...),
// backticks, variables, quotes), so only such a path is sent.
[[nodiscard]] bool isPlainSwayPath(std::string_view path);

// `output "<output>" bg "<path>" fill`; nullopt unless both are plain.
[[nodiscard]] std::optional<std::string> swayBackgroundCommand(std::string_view output,
                                                               std::string_view path);

}  // namespace mureval
