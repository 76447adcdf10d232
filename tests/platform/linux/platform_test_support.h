#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mureval {

// Helpers for the tests of the real platform: a temporary folder, scoped
// environment changes and child processes started with an argument vector.
namespace platform_test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) one environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Sets the umask until destroyed.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }

 private:
  mode_t saved_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

// A whole picture in 69 bytes (a 1x1 PNG), for tests that need a file every
// backend accepts as a picture.
inline constexpr std::string_view kTinyPng(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0cIDAT\x78\x9c\x63\x50\x68\x38\x00\x00\x02\x24"
    "\x01\x61\xdd\x14\x9a\x90\x00\x00\x00\x00IEND\xae\x42\x60\x82",
    69);
// The names in the folder `dir`, sorted.
std::vector<std::string> sortedEntries(const std::string& dir);
// The permission bits of `path`, or -1 when it cannot be looked at.
int modeOf(const std::string& path);

// Runs `argv` (argv[0] a full path) and returns its exit status, -1 when it
// could not be started or did not exit normally.
int runCommand(const std::vector<std::string>& argv);

// The source folder of the tests, from MUREVAL_SOURCE_DIR.
std::string sourceDir();

// A child process whose standard output is read line by line; killed by its
// PID when destroyed.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // The next line of its output without the line feed; nullopt at its end.
  std::optional<std::string> readLine();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int input_ = -1;
  std::string pending_;
};

}  // namespace platform_test

}  // namespace mureval
