#include "tools/settings/systemd_user.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

namespace mureval {

bool userManagerPresent() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  // The manager's own socket: systemd-analyze and others leave a bare
  // systemd/ folder behind, which says nothing.
  struct stat st{};
  return stat((std::string(runtime) + "/systemd/private").c_str(), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}

std::optional<int> runCommand(const CommandLine& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    return std::nullopt;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::optional<std::string> captureOutput(const CommandLine& argv) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::string displayed(const CommandLine& argv) {
  std::string out;
  for (const std::string& word : argv) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

namespace {

void printCommands(ToolContext& context, const std::vector<CommandLine>& commands,
                   std::size_t first) {
  for (std::size_t i = first; i < commands.size(); ++i) {
    context.out << "  " << displayed(commands[i]) << '\n';
  }
}

}  // namespace

SystemctlOutcome runUserSystemctl(ToolContext& context, const std::vector<CommandLine>& commands) {
  if (!userManagerPresent()) {
    context.note("no systemd user instance is running for this session; run these commands in it:");
    printCommands(context, commands, 0);
    return SystemctlOutcome::kLeftToUser;
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    context.out.flush();
    const auto status = runCommand(commands[i]);
    if (status == 0) continue;
    const std::string what = displayed(commands[i]);
    if (i == 0) {
      context.note(status ? "\"" + what + "\" failed, so no systemd user instance answers; "
                                "run these commands in your session:"
                          : "\"" + what + "\" could not be run; run these commands in your session:");
      printCommands(context, commands, 0);
      return SystemctlOutcome::kLeftToUser;
    }
    context.fail("\"" + what + "\" failed" +
                 (status ? " with exit status " + std::to_string(*status) : std::string()));
    return SystemctlOutcome::kFailed;
  }
  return SystemctlOutcome::kDone;
}

}  // namespace mureval
