#pragma once

// sway refuses to run as root. A test running as root starts it as nobody
// (setpriv) and hands it the folders it writes in; any other user starts it
// as itself, the owner of those folders already.
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mureval {
namespace desktop_test {

inline constexpr uid_t kNobody = 65534;

// The command line that starts sway with `config`.
inline std::vector<std::string> swayCommand(const std::string& config) {
  if (geteuid() != 0) return {"/usr/bin/sway", "-c", config};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          "/usr/bin/sway",    "-c",            config};
}

// Gives `folder` to the user sway runs as; false when that failed.
inline bool giveToSway(const std::string& folder) {
  return geteuid() != 0 || chown(folder.c_str(), kNobody, kNobody) == 0;
}

}  // namespace desktop_test
}  // namespace mureval
