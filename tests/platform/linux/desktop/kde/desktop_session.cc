/*
 * Runs other programs for the tests through posix_spawn and tracks them by PID. A background
 * program writes to a pipe whose read end the test keeps, and lines are cut from a buffer that
 * lives between calls. Its wait status is collected once and kept, because a PID may be reused
 * after that. The D-Bus session builds on this: it starts the runner, reads the helper's PID and
 * the bus address from the first output line, and ends the helper before the runner.
 */
#include "tests/platform/linux/desktop/kde/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace mureval {

namespace desktop_test {

namespace {

// The pointers borrow the strings' buffers, so `words` must stay alive and unchanged while they
// are in use. The final null ends the array.
std::vector<char*> pointersTo(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (const auto& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program with standard output on `outputFd` (-1: /dev/null).
pid_t spawnProgram(const ProgramOptions& options, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    // The pipe is close-on-exec, but dup2 clears that flag on the copy, so the program keeps the
    // pipe only as its standard output.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  const std::string errorLog = options.errorLog.empty() ? "/dev/null" : options.errorLog;
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so a relative `errorLog` is opened from the
  // test's folder, before this change of folder.
  if (!options.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  }
  // A fresh process group, so the terminal's signals stay with the test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  auto argv = pointersTo(options.argv);
  auto environment = pointersTo(options.environment);
  pid_t pid = -1;
  if (posix_spawn(&pid, options.argv[0].c_str(), &actions, &attributes, argv.data(),
                  environment.data()) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to `timeout` for `pid` to end; its wait status, nullopt if it runs on.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

SessionProcess::SessionProcess(const ProgramOptions& options) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = spawnProgram(options, out[1]);
  // Otherwise the test itself would hold a write end, and readLine() would wait out its timeout
  // instead of seeing the end of the output.
  close(out[1]);
  output_ = out[0];
}

SessionProcess::~SessionProcess() {
  stop();
  if (output_ >= 0) close(output_);
}

std::optional<std::string> SessionProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One read can bring several lines: after "a\nb" this call returns "a" and "b" waits in
    // `pending_`. Looking here before the clock returns a buffered line even with a zero timeout.
    // Text without a line feed at the end of the output is not returned.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (output_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool SessionProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  if (!waitStatus_) waitStatus_ = waitFor(pid_, timeout);
  return waitStatus_.has_value();
}

// A status already collected means no signal is sent. Otherwise each signal gets 10 s, so this can
// take about 20 s. Exit code 3 gives 3, death by a signal gives -1, and so does a second call, as
// `pid_` is then cleared.
int SessionProcess::stop() {
  if (pid_ <= 0) return -1;
  if (!waitStatus_) {
    kill(pid_, SIGTERM);
    waitStatus_ = waitFor(pid_, 10s);
  }
  if (!waitStatus_) {
    kill(pid_, SIGKILL);
    waitStatus_ = waitFor(pid_, 10s);
  }
  pid_ = -1;
  return waitStatus_ && WIFEXITED(*waitStatus_) ? WEXITSTATUS(*waitStatus_) : -1;
}

int runProgram(const ProgramOptions& options) {
  const pid_t pid = spawnProgram(options, -1);
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

DbusSession::DbusSession(const std::string& script, const std::vector<std::string>& args,
                         std::vector<std::string> environment, const std::string& errorLog)
    : runner_([&] {
        ProgramOptions options{{"/usr/bin/dbus-run-session", "--", "/usr/bin/python3", script},
                               std::move(environment), {}, errorLog};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        return options;
      }()) {
  const std::optional<std::string> line = runner_.readLine(30s);
  if (!line) return;
  std::istringstream words(*line);
  std::string ready;
  // The runner's PID is that of dbus-run-session, so the helper has to report its own. If that
  // word is no number, `helperPid_` is not positive and the address stays empty.
  words >> ready >> helperPid_ >> address_;
  if (ready != "ready" || helperPid_ <= 0) address_.clear();
}

DbusSession::~DbusSession() {
  // dbus-run-session ends the bus once its child has gone.
  if (helperPid_ > 0) {
    kill(helperPid_, SIGTERM);
    // The helper is not the test's child, so its end is seen through the runner's. When that comes
    // in time, stop() finds the status and sends nothing.
    runner_.waitForExit(10s);
  }
  runner_.stop();
}

std::string sourceDir() {
  const char* dir = std::getenv("MUREVAL_SOURCE_DIR");
  return dir != nullptr ? dir : MUREVAL_TEST_SOURCE_DIR;
}

}  // namespace desktop_test

}  // namespace mureval
