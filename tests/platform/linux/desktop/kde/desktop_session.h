#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mureval {

// Helpers for the desktop backend tests, which run real session programs
// (a private D-Bus, xfconfd, Xvfb, sway) headless. Shared by the KDE, XFCE
// and sway tests. Every program is started with an argument vector.
namespace desktop_test {

using namespace std::chrono_literals;

struct ProgramOptions {
  std::vector<std::string> argv;          // argv[0] is a full path
  std::vector<std::string> environment;   // "NAME=value", the whole environment
  std::string workingFolder;              // empty: the test's own
  std::string errorLog;                   // standard error goes here; empty: /dev/null
};

// A program running beside the test, its standard output read line by line.
// Stopped by its PID (SIGTERM, then SIGKILL) when destroyed.
class SessionProcess {
 public:
  explicit SessionProcess(const ProgramOptions& options);
  ~SessionProcess();
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next output line without its line feed; nullopt at the end of the
  // output or when none came within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Waits up to `timeout` for the program to end by itself; true when it did.
  bool waitForExit(std::chrono::milliseconds timeout);
  // Ends the program and returns its exit status (-1 when it was killed).
  int stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::optional<int> waitStatus_;  // once it has ended
  std::string pending_;
};

// Runs a program to its end; its exit status, -1 when it did not exit normally
// or could not be started.
int runProgram(const ProgramOptions& options);

// Asks `done` every 20 ms until it holds or `timeout` has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A private session bus from dbus-run-session around a helper script
// (/usr/bin/python3 `script` `args`...). The script prints
// "ready <its pid> <bus address>" once it is set up and runs until SIGTERM;
// ending it makes dbus-run-session end the bus and whatever the bus started.
class DbusSession {
 public:
  DbusSession(const std::string& script, const std::vector<std::string>& args,
              std::vector<std::string> environment, const std::string& errorLog);
  ~DbusSession();
  DbusSession(const DbusSession&) = delete;
  DbusSession& operator=(const DbusSession&) = delete;

  // Empty when the session did not come up.
  const std::string& address() const { return address_; }

 private:
  SessionProcess runner_;
  pid_t helperPid_ = -1;
  std::string address_;
};

// The tests' source folder (MUREVAL_SOURCE_DIR).
std::string sourceDir();

}  // namespace desktop_test

}  // namespace mureval
