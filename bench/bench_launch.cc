// bench_launch COMMAND [ARG...]: runs COMMAND with standard output on
// /dev/null and prints one line, "WALL_SECONDS CPU_SECONDS PEAK_KIB STATUS".
// CPU time is user plus system, waited-for descendants included; the peak
// is that of the command or its largest descendant. A process of its own, so
// small that no child inherits a high-water mark above the command's own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace mureval {

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int runProgram(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench_launch COMMAND [ARG...]\n", stderr);
    return 2;
  }
  const double started = now();
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    const int sink = open("/dev/null", O_WRONLY);
    if (sink < 0 || dup2(sink, STDOUT_FILENO) < 0) _exit(127);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 2;
  const double wall = now() - started;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %.6f %ld %d\n", wall, seconds(usage.ru_utime) + seconds(usage.ru_stime),
              usage.ru_maxrss, code);
  return 0;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
