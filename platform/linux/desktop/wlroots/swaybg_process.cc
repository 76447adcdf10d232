#include "platform/linux/desktop/wlroots/swaybg_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/linux/desktop/wlroots/swaybg_record.h"

namespace mureval {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Reads exactly `size` bytes unless the pipe closes first; false then.
bool readAll(int fd, void* data, size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// In a forked child, where only async-signal-safe calls are allowed.
void writeAll(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    at += put;
    size -= static_cast<size_t>(put);
  }
}

// The state letter and the processor time of `pid` (fields 3, 14 and 15 of
// /proc/<pid>/stat); nullopt when it is gone.
struct Activity {
  char state = '?';
  unsigned long long ticks = 0;
  bool operator==(const Activity&) const = default;
};
std::optional<Activity> activityOf(pid_t pid) {
  const auto fields = processStatFields(pid);
  if (!fields || (*fields)[0].empty()) return std::nullopt;
  Activity activity;
  activity.state = (*fields)[0][0];
  for (const std::string& ticks : {(*fields)[11], (*fields)[12]}) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(ticks.data(), ticks.data() + ticks.size(), value);
    if (error != std::errc() || end != ticks.data() + ticks.size()) return std::nullopt;
    activity.ticks += value;
  }
  return activity;
}

// Whether `pid` has a socket open: swaybg's connection to the compositor.
bool holdsSocket(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    char target[64];
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    if (size > 0 && std::string_view(target, static_cast<size_t>(size)).starts_with("socket:")) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::vector<std::string> swaybgCommand(const std::string& program, const std::string& output,
                                       const std::string& picture) {
  return {program, "-o", output, "-i", picture, "-m", "fill"};
}

std::vector<std::string> swaybgEnvironment(const EnvironmentLookup& env) {
  std::vector<std::string> variables;
  for (const char* name : {"PATH", "HOME", "LANG", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"}) {
    if (const auto value = env(name)) variables.push_back(std::string(name) + "=" + *value);
  }
  return variables;
}

Result<pid_t> startDetached(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment) {
  if (argv.empty()) return Status::Error("no command");
  std::vector<std::string> words = argv, variables = environment;
  const std::vector<char*> args = pointers(words), envp = pointers(variables);
  // The middle process starts a session, forks the program and ends, so
  // the program is nobody's child here and no terminal or group of ours
  // reaches it. One pipe carries the program's pid from the middle process;
  // the other closes at the program's exec, or carries errno if it failed.
  int pidPipe[2], execPipe[2];
  if (pipe2(pidPipe, O_CLOEXEC) != 0) return Status::Error(std::strerror(errno));
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    const int error = errno;
    close(pidPipe[0]), close(pidPipe[1]);
    return Status::Error(std::strerror(error));
  }
  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    for (const int fd : {pidPipe[0], pidPipe[1], execPipe[0], execPipe[1]}) close(fd);
    return Status::Error(std::string("fork: ") + std::strerror(error));
  }
  if (middle == 0) {
    close(pidPipe[0]), close(execPipe[0]);
    setsid();
    const pid_t program = fork();
    if (program == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
      if (null > STDERR_FILENO) close(null);
      execve(args[0], args.data(), envp.data());
      const int error = errno;
      writeAll(execPipe[1], &error, sizeof error);
      _exit(127);
    }
    writeAll(pidPipe[1], &program, sizeof program);
    _exit(program < 0 ? 1 : 0);
  }
  close(pidPipe[1]), close(execPipe[1]);
  pid_t program = -1;
  int execError = 0;
  const bool gotPid = readAll(pidPipe[0], &program, sizeof program) && program > 0;
  const bool execFailed = gotPid && readAll(execPipe[0], &execError, sizeof execError);
  close(pidPipe[0]), close(execPipe[0]);
  int status = 0;
  // Ignored: only reaps the middle process, whose report was read above.
  (void)waitpid(middle, &status, 0);
  if (!gotPid) return Status::Error("cannot start " + argv[0]);
  if (execFailed) return Status::Error(argv[0] + ": " + std::strerror(execError));
  return program;
}

Status waitUntilDrawn(pid_t pid, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  constexpr std::chrono::milliseconds kSample{40};
  constexpr int kQuietSamples = 3;  // this long without processor use counts as idle
  std::optional<Activity> last;
  int quiet = 0;
  for (;;) {
    const std::optional<Activity> now = activityOf(pid);
    if (!now || now->state == 'Z' || now->state == 'X') {
      return Status::Error("swaybg ended before it drew the picture");
    }
    const bool idle = now->state == 'S' && last && last->ticks == now->ticks && holdsSocket(pid);
    quiet = idle ? quiet + 1 : 0;
    if (quiet >= kQuietSamples) return Status::Ok();
    if (Clock::now() >= deadline) return Status::Error("swaybg did not finish drawing in time");
    last = now;
    std::this_thread::sleep_for(kSample);
  }
}

}  // namespace mureval
