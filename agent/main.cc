#include "agent/run_sequence.h"
#include "platform/linux/linux_platform_services.h"

// One start is one run; the exit status is the run's.
int main() {
  LinuxPlatformServices platform;
  return runMureval(platform);
}
