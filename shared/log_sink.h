#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/status.h"

namespace mureval {

// What the log writer needs of the platform: a clock, the two console
// streams and an append to a file.
class LogSink {
 public:
  virtual ~LogSink() = default;

  // Clock.
  [[nodiscard]] virtual std::chrono::system_clock::time_point now() = 0;

  // Console. Ordinary stdio buffering, no flush.
  virtual void writeToStandardOutput(std::string_view bytes) = 0;
  virtual void writeToStandardError(std::string_view bytes) = 0;

  // Adds `bytes` after the last byte of the file at `path` in one write,
  // creating the file (never its folder) when it does not exist. An error
  // when nothing could be written (no folder, a folder at the path, a full disk).
  virtual Status appendToFile(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace mureval
