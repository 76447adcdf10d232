#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/status.h"

namespace mureval {

// Where a child's standard output or error stream goes.
enum class ChildStream {
  kDiscard,  // /dev/null
  kInherit,  // ours
  kCapture,  // read into ProgramExit
};

// One program to run: never through a shell, its input always /dev/null.
struct ProgramRun {
  std::vector<std::string> argv;         // argv[0] a path, or a name when searchPath
  std::vector<std::string> environment;  // "NAME=value": all the child gets
  bool searchPath = false;               // argv[0] looked up on our own PATH
  ChildStream output = ChildStream::kDiscard;
  ChildStream errors = ChildStream::kDiscard;
  // None: waits as long as it runs. Past it the child is killed and reaped.
  std::optional<std::chrono::milliseconds> timeout;
  // A process group of its own, so that a time-out kills what it started too.
  bool ownProcessGroup = false;
};

// How a program ended.
struct ProgramExit {
  int waitStatus = 0;  // as waitpid gave it
  std::string output, errors;  // what it wrote, where captured
  // The exit code; nullopt when it was ended by a signal.
  [[nodiscard]] std::optional<int> exitCode() const;
  [[nodiscard]] bool succeeded() const { return exitCode() == 0; }
};

// Runs `run` and waits for it to end. An error when argv is empty, the
// program cannot be started, or it runs past the time-out ("<argv[0]> did not
// finish in time"; it is then killed and reaped). Captured streams are read
// until they close, within the same time-out.
[[nodiscard]] Result<ProgramExit> runProgram(const ProgramRun& run);

}  // namespace mureval
