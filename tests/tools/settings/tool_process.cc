/*
 * Starts programs with posix_spawn in a scratch folder and collects their exit status and output.
 * spawn() sends both output streams to files numbered by a counter and remembers the number under
 * the child's pid; finish() waits for that pid, looks the number up and reads the files back. A
 * child gets exactly the variables in the environment map, so a change to the map, including the
 * ones made for the fake systemctl, reaches programs started afterwards but not those already
 * running.
 */
#include "tests/tools/settings/tool_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mureval {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a caller can start a program that reads it. Earlier content is truncated.
  std::ofstream(path, std::ios::binary) << text;
}

ToolProcess::ToolProcess() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/mureval-settings.XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so root_ can be set only after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* folder : {"/home", "/config", "/state"}) {
    std::filesystem::create_directories(root_ + folder);
  }
  environment = {{"HOME", root_ + "/home"},
                 {"XDG_CONFIG_HOME", root_ + "/config"},
                 {"XDG_STATE_HOME", root_ + "/state"},
                 {"PATH", "/usr/bin:/bin"}};
  // Sanitizer settings of the test run reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
}

ToolProcess::~ToolProcess() {
  std::error_code ignored;  // a leftover scratch folder is harmless
  std::filesystem::remove_all(root_, ignored);
}

pid_t ToolProcess::start(const std::vector<std::string>& args) {
  std::vector<std::string> argv{MUREVAL_SETTINGS_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(std::move(argv));
}

pid_t ToolProcess::spawn(std::vector<std::string> argv) {
  // The files are numbered by a counter because they must be named before the pid exists. The
  // first child writes .out.0 and .err.0, the second .out.1 and .err.1, so children running
  // together don't mix their output.
  const int number = counter_++;
  const std::string out = root_ + "/.out." + std::to_string(number);
  const std::string err = root_ + "/.err." + std::to_string(number);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its standard input meets the end of the file at once instead of waiting on
  // the terminal of the test run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  // Pointers are taken only once envText is complete: a later push_back could move the strings and
  // leave the earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv must hold at least one word and the first must be a
  // path. It returns the error number rather than setting errno.
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("posix_spawn failed for " + argv[0]);
  outputs_[pid] = number;
  return pid;
}

ToolProcess::Result ToolProcess::finish(pid_t pid) {
  int status = 0;
  // A signal handled by the test process can interrupt the wait, which is then simply repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // at() throws for a pid that this object did not start or has already finished. The entry is
  // then erased because the system may give the same pid to a later child.
  const int number = outputs_.at(pid);
  outputs_.erase(pid);
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readText(root_ + "/.out." + std::to_string(number));
  result.err = readText(root_ + "/.err." + std::to_string(number));
  return result;
}

ToolProcess::Result ToolProcess::run(const std::vector<std::string>& args) {
  return finish(start(args));
}

ToolProcess::Result ToolProcess::runProgram(const std::vector<std::string>& argv) {
  return finish(spawn(argv));
}

void ToolProcess::installFakeSystemctl(int reloadStatus, int otherStatus,
                                      const std::string& showOutput) {
  const std::string script = root_ + "/bin/systemctl";
  writeText(root_ + "/systemctl.show", showOutput);
  // The subcommand is looked for in the second word, as in "systemctl --user show". With an empty
  // systemctl.show the show branch falls through to the last line and exits with otherStatus;
  // otherwise cat replaces the shell.
  writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + root_ + "/systemctl.calls'\n" +
                        "case \"$2\" in daemon-reload) exit " + std::to_string(reloadStatus) +
                        " ;; show) [ -s '" + root_ + "/systemctl.show' ] && exec cat '" + root_ +
                        "/systemctl.show' ;; esac\nexit " + std::to_string(otherStatus) + "\n");
  // The stream creates the script without execute permission, which a program needs to run it
  // through PATH.
  chmod(script.c_str(), 0755);
  pretendUserManager();
  environment["PATH"] = root_ + "/bin:/usr/bin:/bin";
}

void ToolProcess::pretendUserManager() {
  std::filesystem::create_directories(root_ + "/run/systemd");
  const std::string path = root_ + "/run/systemd/private";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
  // The address starts zeroed and the path is strictly shorter than sun_path, so a terminating NUL
  // remains after the copy.
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // bind() creates the socket file and fails when the path exists, so this can succeed only once
  // per object, whether called directly or through installFakeSystemctl().
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("cannot make " + path);
  }
  // Closing the descriptor leaves the socket file in the folder.
  close(fd);
  environment["XDG_RUNTIME_DIR"] = root_ + "/run";
}

std::vector<std::string> ToolProcess::systemctlCalls() const {
  std::vector<std::string> calls;
  // Before the first recorded call the file does not exist; readText() then gives an empty text
  // and the list is empty.
  std::istringstream lines(readText(root_ + "/systemctl.calls"));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

}  // namespace mureval
