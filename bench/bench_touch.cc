// The memory floor of a download into one buffer: reserves BYTES the way the
// HTTP client does (huge pages advised), writes one byte into every 4 KiB
// page, and exits. What this costs, the kernel charges for handing out and
// clearing the pages; a download that keeps its body in memory cannot avoid it.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace mureval {

int runProgram(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_touch BYTES\n", stderr);
    return 2;
  }
  const std::size_t size = std::strtoull(argv[1], nullptr, 10);
  std::vector<std::uint8_t> buffer;
  buffer.reserve(size);
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  volatile std::uint8_t* bytes = buffer.data();
  for (std::size_t at = 0; at < size; at += 4096) bytes[at] = 1;
  return 0;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
