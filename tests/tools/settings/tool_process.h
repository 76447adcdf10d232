#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace mureval {

// Runs the built mureval-settings (or another program) in a scratch folder
// with an environment of the test's making, never through a shell.
class ToolProcess {
 public:
  // A fresh scratch folder with home/, config/ and state/ in it, named by
  // HOME, XDG_CONFIG_HOME and XDG_STATE_HOME; PATH is /usr/bin:/bin and no
  // XDG_RUNTIME_DIR is set.
  ToolProcess();
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  struct Result {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
  };
  // Runs mureval-settings with `args` and waits for it.
  Result run(const std::vector<std::string>& args);
  // Runs another program (argv[0] is a path) the same way and waits for it.
  Result runProgram(const std::vector<std::string>& argv);
  // Starts mureval-settings without waiting; finish() waits and collects.
  pid_t start(const std::vector<std::string>& args);
  Result finish(pid_t pid);

  // Puts a systemctl script first on PATH and makes $XDG_RUNTIME_DIR/systemd:
  // it records each call's arguments and exits with `reloadStatus` for
  // daemon-reload and `otherStatus` otherwise; "show" prints `showOutput`
  // and exits 0 when that is not empty.
  void installFakeSystemctl(int reloadStatus, int otherStatus, const std::string& showOutput = {});
  // Points XDG_RUNTIME_DIR at a folder with a user manager's socket in it
  // (nothing listens: the fake systemctl answers).
  void pretendUserManager();
  // The recorded calls, one line of arguments each.
  std::vector<std::string> systemctlCalls() const;

  const std::string& root() const { return root_; }
  std::string configFolder() const { return root_ + "/config"; }
  std::string plistPath() const { return root_ + "/config/mureval/com.mureval.plist"; }
  std::string dropInPath() const {
    return root_ + "/config/systemd/user/mureval.timer.d/interval.conf";
  }
  std::map<std::string, std::string> environment;

 private:
  pid_t spawn(std::vector<std::string> argv);

  std::string root_;
  int counter_ = 0;
  std::map<pid_t, int> outputs_;  // pid to the number of its output files
};

// The whole content of a file; empty when it cannot be read.
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace mureval
