// The picture check that runs before a desktop program is handed a file it
// decodes itself, against the decodes it stands beside: the whole picture at
// full size, and the reduced decode that covering a 1920x1080 screen needs.
//
//   bench_picture_check [--runs N] PICTURE...
//
// Prints, per picture, the fastest of N runs of each and the check's share.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/image/image_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fastest of `runs` calls of `work`, in milliseconds; negative when it failed.
double fastestMs(int runs, const std::function<bool()>& work) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    if (!work()) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      paths.push_back(word);
    }
  }
  if (paths.empty() || runs < 1) {
    std::fprintf(stderr, "usage: bench_picture_check [--runs N] PICTURE...\n");
    return 2;
  }
  std::printf("%-28s %12s %12s %12s %10s %10s\n", "picture", "check ms", "screen ms", "full ms",
              "check/scr", "check/full");
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    mureval::Result<mureval::RgbImage> probe = mureval::decodeImageData(data, 1, 1);
    if (data.empty() || !probe.ok()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), probe.message().c_str());
      return 1;
    }
    // The full size is what a 1/8 decode shows times eight, at most.
    const mureval::Result<mureval::RgbImage> whole = mureval::decodeImageData(data, 65535, 65535);
    const int width = whole.ok() ? whole->width : 0, height = whole.ok() ? whole->height : 0;
    const double check = fastestMs(runs, [&] { return mureval::checkImageData(data).ok(); });
    const double screen =
        fastestMs(runs, [&] { return mureval::decodeImageData(data, 1920, 1080).ok(); });
    const double full =
        fastestMs(runs, [&] { return mureval::decodeImageData(data, width, height).ok(); });
    std::printf("%-28s %12.1f %12.1f %12.1f %10.3f %10.3f\n", path.c_str(), check, screen, full,
                check / screen, check / full);
  }
  return 0;
}
