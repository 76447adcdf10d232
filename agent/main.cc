#include <csignal>

#include "agent/run_sequence.h"
#include "platform/linux/linux_platform_services.h"

// One start is one run; the exit status is the run's.
int main() {
  // A console reader that is gone (a closed pipe or terminal) makes the
  // writes fail quietly instead of ending the process: logging never changes
  // a run's outcome. The agent starts no programs that could inherit this.
  // The result is ignored: SIGPIPE is a valid signal, so the call cannot fail.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  mureval::LinuxPlatformServices platform;
  return mureval::runMureval(platform);
}
