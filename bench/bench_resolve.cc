// Runs one document reader of the image sources on a file and prints what it
// found, so its cost can be counted apart from any network:
//   bench_resolve natgeo|reddit|bing FILE
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "agent/sources/document_readers.h"

namespace mureval {

namespace {

std::optional<std::string> readFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// Each reader prints its find on one line; nullopt when it found nothing.
std::optional<std::string> resolve(std::string_view kind, std::string_view body) {
  if (kind == "natgeo") return ogImageAddress(body);
  if (kind == "bing") return bingImagePath(body);
  if (kind == "reddit") {
    const RedditPick pick = topRedditImage(body);
    if (pick.outcome != RedditPick::Outcome::kFound) return std::nullopt;
    return pick.url;
  }
  return std::nullopt;
}

}  // namespace

int runProgram(int argc, char** argv) {
  const std::string_view kind = argc == 3 ? argv[1] : "";
  if (kind != "natgeo" && kind != "reddit" && kind != "bing") {
    std::fputs("usage: bench_resolve natgeo|reddit|bing FILE\n", stderr);
    return 2;
  }
  const auto body = readFile(argv[2]);
  if (!body) {
    std::perror(argv[2]);
    return 2;
  }
  const auto found = resolve(kind, *body);
  if (!found) return 1;
  std::printf("%s\n", found->c_str());
  return 0;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
