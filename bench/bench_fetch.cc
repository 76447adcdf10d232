// Downloads one URL through fetchWithRetry on the real platform, without
// repeats, and exits: 0 with the body length on standard output, 1 without data.
#include <cstdio>

#include "agent/fetch_with_retry.h"
#include "platform/linux/linux_platform_services.h"

namespace mureval {

int runProgram(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_fetch URL\n", stderr);
    return 2;
  }
  LinuxPlatformServices platform;
  const RetryPolicy once{false, 0, 0};
  const auto body = fetchImageWithRetry(platform, std::string(argv[1]), once);
  if (!body) return 1;
  std::printf("%zu\n", body->size());
  return 0;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
