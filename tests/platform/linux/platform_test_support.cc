/*
 * Gives tests of the real system throwaway folders, environment changes undone at scope exit,
 * small file helpers and child processes started without a shell. Both ways of starting a program
 * build their arguments with argvPointers and pass on the current environment, so a ScopedEnv
 * alive at that moment reaches the child. runCommand waits for an exit status, while a
 * ChildProcess stays connected through two pipes until its destructor closes them, sends SIGTERM
 * and reaps it.
 */
#include "tests/platform/linux/platform_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mureval {


namespace platform_test {

namespace {

// The pointers borrow the strings' own buffers, so argv must outlive the result unchanged.
// posix_spawn needs the closing null entry.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = "/tmp/mureval-platform-test.XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied at once, since setenv or unsetenv may invalidate the pointer from getenv. A variable
  // that was unset leaves saved_ empty, which the destructor tells apart from one set to "".
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> sortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int modeOf(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

int runCommand(const std::vector<std::string>& argv) {
  auto pointers = argvPointers(argv);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string sourceDir() {
  const char* dir = std::getenv("MUREVAL_SOURCE_DIR");
  return dir ? dir : MUREVAL_TEST_SOURCE_DIR;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int out[2];
  int in[2];
  // Close-on-exec keeps the pipes' original descriptors out of the child; the dup2 copies on its
  // standard streams lack the flag and survive.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  auto pointers = argvPointers(argv);
  if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Were the parent to keep this write end, readLine would never see the end of the output after
  // the child exits.
  close(out[1]);
  close(in[0]);
  output_ = out[0];
  input_ = in[1];
}

ChildProcess::~ChildProcess() {
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<std::string> ChildProcess::readLine() {
  for (;;) {
    // One read may bring several lines or part of one: "a\nb" returns "a" and keeps "b" for the
    // next call. Text left without a line feed at the end is not returned.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[256];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform_test

}  // namespace mureval
