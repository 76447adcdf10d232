#include "platform/linux/desktop/pcmanfm/desktop_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <thread>

namespace mureval {

namespace {

constexpr std::array kPassed{"HOME",           "DISPLAY",         "XDG_RUNTIME_DIR",
                             "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                             "DBUS_SESSION_BUS_ADDRESS", "LANG", "WAYLAND_DISPLAY",
                             "HYPRLAND_INSTANCE_SIGNATURE"};

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Status runDesktopCommand(const std::vector<std::string>& argv, const EnvironmentLookup& env,
                         std::chrono::milliseconds timeout) {
  if (argv.empty()) return Status::Error("no command");
  std::vector<std::string> words = argv;
  std::vector<std::string> variables{"PATH=/usr/bin:/bin"};
  for (const char* name : kPassed) {
    if (const auto value = env(name)) variables.push_back(std::string(name) + "=" + *value);
  }
  std::vector<char*> args = pointers(words), environment = pointers(variables);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // A process group of its own, so that a time-out ends what it started too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Status::Error(argv[0] + ": " + std::strerror(spawned));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return Status::Error(argv[0] + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      // Ignored: only reaps the killed child.
      (void)waitpid(pid, &status, 0);
      return Status::Error(argv[0] + " did not finish in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::Error(argv[0] + " failed (status " + std::to_string(status) + ")");
  }
  return Status::Ok();
}

}  // namespace mureval
