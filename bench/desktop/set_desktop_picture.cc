// mureval-set-desktop FILE: the agent's desktop step alone. Chooses the
// backend from the environment, sets FILE on the last listed screen and
// prints "ok" (status 0) or the service's error (status 1). The benchmark
// times it, and the desktop tests run it where the environment itself is
// under test.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "util/path.h"
#include "platform/linux/desktop/desktop_chooser.h"

namespace mureval {

int runProgram(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const EnvironmentLookup env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const auto desktop = makeDesktopBackend(chooseDesktop(env).kind, env);
  const std::vector<Screen> screens = desktop->screens();
  std::optional<Screen> target;
  if (!screens.empty()) target = screens.back();
  const Status status = desktop->setDesktopImageURL(fileURLWithPath(argv[1]), target, {true, 3});
  if (!status.ok()) {
    std::printf("error: %s\n", status.message().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
