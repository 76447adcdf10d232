#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform_services.h"

namespace mureval {

// The words a run is started with: the program's path, then each word.

// True when some word is exactly "filelog": both logs then go to files.
// Any other word is ignored.
[[nodiscard]] bool wantsFileLogs(const std::vector<std::string>& arguments);

// The text printed instead of a run when the only word is "--help" or "-h"
// (the usage, with this user's paths) or "--version" or "-V"; nullopt for
// every other list of words, which starts a run.
[[nodiscard]] std::optional<std::string> informationRequested(PlatformServices& platform);

}  // namespace mureval
