#include "platform/linux/posix/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mureval {

namespace {

using Clock = std::chrono::steady_clock;

// How often a running child is looked at while nothing else wakes us.
constexpr std::chrono::milliseconds kPollInterval{5};

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// A pipe from a child's stream to us: the read end is ours, the write end
// the child's (closed here once it is started).
struct Pipe {
  int read = -1;
  int write = -1;
};

void closeIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The file actions that give the child `fd` as `stream` asks.
void directStream(posix_spawn_file_actions_t& actions, int fd, ChildStream stream,
                  const Pipe& pipe) {
  if (stream == ChildStream::kDiscard) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  } else if (stream == ChildStream::kCapture) {
    posix_spawn_file_actions_adddup2(&actions, pipe.write, fd);
  }
}

// A started child and the read ends of its captured streams.
class Child {
 public:
  Child(pid_t pid, const ProgramRun& run, Pipe output, Pipe errors)
      : pid_(pid), run_(run), output_(output.read), errors_(errors.read) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    closeIfOpen(output_);
    closeIfOpen(errors_);
  }

  Result<ProgramExit> wait() {
    const std::optional<Clock::time_point> deadline =
        run_.timeout ? std::optional(Clock::now() + *run_.timeout) : std::nullopt;
    ProgramExit exit;
    bool exited = false;
    for (;;) {
      if (!exited) {
        const pid_t done = waitpid(pid_, &exit.waitStatus, deadline || streamsOpen() ? WNOHANG : 0);
        if (done == pid_) exited = true;
        if (done < 0 && errno != EINTR) return errnoError();
      }
      if (exited && !streamsOpen()) return exit;
      if (deadline && Clock::now() >= *deadline) return killed(exited);
      readStreams(exit, exited, deadline);
    }
  }

 private:
  bool streamsOpen() const { return output_ >= 0 || errors_ >= 0; }

  Status errnoError() const { return Status::Error(run_.argv[0] + ": " + std::strerror(errno)); }

  // Waits for output (or, without any, a moment) and reads what came. Once
  // the child has exited, only until the streams close or the deadline.
  void readStreams(ProgramExit& exit, bool exited,
                   const std::optional<Clock::time_point>& deadline) {
    int wait = exited ? -1 : static_cast<int>(kPollInterval.count());
    if (deadline) {
      const auto left = std::max(
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count(),
          std::chrono::milliseconds::rep{0});
      wait = static_cast<int>(exited ? left : std::min(left, kPollInterval.count()));
    }
    pollfd fds[2];
    std::string* into[2];
    int* ends[2];
    nfds_t count = 0;
    for (auto [fd, text] : {std::pair{&output_, &exit.output}, std::pair{&errors_, &exit.errors}}) {
      if (*fd < 0) continue;
      fds[count] = {*fd, POLLIN, 0};
      into[count] = text;
      ends[count++] = fd;
    }
    if (poll(fds, count, wait) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(*ends[i], buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        closeIfOpen(*ends[i]);
      }
    }
  }

  // Kills the child that ran out of time (with its group, when it has one)
  // and reaps it. One that has exited already is not signalled again: its
  // PID may be another process's by now.
  Status killed(bool exited) {
    if (run_.ownProcessGroup) {
      kill(-pid_, SIGKILL);
    } else if (!exited) {
      kill(pid_, SIGKILL);
    }
    int status = 0;
    while (!exited && waitpid(pid_, &status, 0) < 0 && errno == EINTR) continue;
    return Status::Error(run_.argv[0] + " did not finish in time");
  }

  pid_t pid_;
  const ProgramRun& run_;
  int output_;
  int errors_;
};

}  // namespace

std::optional<int> ProgramExit::exitCode() const {
  if (!WIFEXITED(waitStatus)) return std::nullopt;
  return WEXITSTATUS(waitStatus);
}

Result<ProgramExit> runProgram(const ProgramRun& run) {
  if (run.argv.empty()) return Status::Error("no command");
  Pipe output, errors;
  for (auto [stream, pipe] : {std::pair{run.output, &output}, std::pair{run.errors, &errors}}) {
    int ends[2];
    if (stream != ChildStream::kCapture) continue;
    if (pipe2(ends, O_CLOEXEC) != 0) {
      const Status failed = Status::Error("cannot make a pipe: " + std::string(std::strerror(errno)));
      for (Pipe* made : {&output, &errors}) {
        closeIfOpen(made->read);
        closeIfOpen(made->write);
      }
      return failed;
    }
    *pipe = {ends[0], ends[1]};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  directStream(actions, STDOUT_FILENO, run.output, output);
  directStream(actions, STDERR_FILENO, run.errors, errors);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (run.ownProcessGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<std::string> words = run.argv;
  std::vector<std::string> variables = run.environment;
  std::vector<char*> args = pointers(words), environment = pointers(variables);
  pid_t pid = -1;
  const int spawned =
      (run.searchPath ? posix_spawnp : posix_spawn)(&pid, args[0], &actions, &attributes,
                                                    args.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  closeIfOpen(output.write);
  closeIfOpen(errors.write);
  if (spawned != 0) {
    closeIfOpen(output.read);
    closeIfOpen(errors.read);
    return Status::Error(run.argv[0] + ": " + std::strerror(spawned));
  }
  return Child(pid, run, output, errors).wait();
}

}  // namespace mureval
