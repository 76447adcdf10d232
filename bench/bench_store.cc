// bench_store PATH BYTES: writes BYTES bytes to PATH with the agent's atomic
// write (temporary file, fsync, rename) and prints the milliseconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/linux_platform_services.h"

namespace mureval {

int runProgram(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_store PATH BYTES\n", stderr);
    return 2;
  }
  LinuxPlatformServices platform;
  const Bytes bytes(std::strtoull(argv[2], nullptr, 10), 0x5A);
  const auto started = std::chrono::steady_clock::now();
  if (!platform.writeToFileAtomically(argv[1], bytes).ok()) return 1;
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  std::printf("%.3f\n", took.count());
  return 0;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
