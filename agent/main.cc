#include "agent/run_sequence.h"
#include "platform/linux/linux_platform_services.h"

// One start is one run; the exit status is the run's.
int main() {
  mureval::LinuxPlatformServices platform;
  return mureval::runMureval(platform);
}
