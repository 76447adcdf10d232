// doctor: gathers what each check needs from this session and prints the
// checklist. Exits 1 when any check found a problem.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdlib>

#include "shared/setting_keys.h"
#include "platform/linux/linux_platform_services.h"
#include "platform/linux/user_folders.h"
#include "tools/settings/command.h"
#include "tools/settings/doctor.h"
#include "tools/settings/settings_session.h"
#include "tools/settings/systemd_user.h"

namespace mureval {


namespace {

// Runs argv[0] from PATH with these arguments (never through a shell) and
// returns what it printed; nullopt when it could not run or did not exit 0.
std::optional<std::string> captureOutput(const CommandLine& argv) {
  int pipeEnds[2];
  // O_CLOEXEC closes both original pipe ends in the child on exec. The copy made on descriptor 1
  // does not inherit that flag, so the child keeps just its stdout.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as stdin the command reads end of file at once instead of waiting for terminal
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers borrow the text of argv, which outlives the spawn call; the null pushed after
  // them marks the end of the list.
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to close before the loop reads. While it stayed open, read would
  // wait for more instead of reporting the end of the output.
  close(pipeEnds[1]);
  std::string output;
  // The output is drained before waitpid, because a child that prints more than the pipe holds
  // blocks until someone reads.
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
  // A failed spawn left no child, so there is nothing to wait for.
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child killed by a signal fails the first test. In both cases the output already read is
  // dropped, so partial text is not parsed as facts.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// Fills the facts in stages and returns at the first one that is missing, leaving later fields at
// their defaults. The stored setting comes first because it needs no systemd.
ScheduleFacts scheduleFacts(SettingsSession& session) {
  ScheduleFacts facts;
  facts.enabledSetting = session.settings().getSettingsBoolPropertyForKey(kEnabled);
  if (!userManagerPresent()) return facts;
  // The two clocks are read back to back, before any command runs, so that they describe nearly
  // the same moment.
  facts.now = std::chrono::system_clock::now();
  timespec monotonic{};
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  facts.monotonicNow = std::chrono::seconds(monotonic.tv_sec) +
                       std::chrono::microseconds(monotonic.tv_nsec / 1000);
  const auto timer = captureOutput(timerShowCommand());
  if (!timer) return facts;
  facts.timerProperties = parseAssignments(*timer);
  // A failure here costs just the manager's environment; the timer properties gathered above are
  // still returned.
  if (const auto environment = captureOutput(showEnvironmentCommand())) {
    facts.managerEnvironment = parseAssignments(*environment);
  }
  return facts;
}

// Tells an unset variable (nullopt) from one set to an empty string. The desktop and schedule
// checks receive this function as their lookup.
std::optional<std::string> sessionVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void append(Checklist& all, Checklist more) {
  for (Check& check : more) all.push_back(std::move(check));
}

std::string counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

bool runDoctor(ToolContext& context, const std::vector<std::string>& args) {
  const bool offline = !args.empty() && args[0] == "--offline";
  if (!args.empty() && !offline) {
    context.fail("usage: mureval-settings doctor [--offline]");
    return false;
  }
  SettingsSession session;
  const auto snapshot = session.store().readAll();
  const RunSettings run = runSettingsFrom(snapshot.values, session.defaults());
  LinuxPlatformServices platform;

  // The checks are appended in the order they are printed, and the preferences check judges the
  // same snapshot that the run settings were built from.
  Checklist checks = checkPreferences(session.store().path(), snapshot, session.defaults());
  append(checks, checkSource(run));
  if (!offline) append(checks, checkNetwork(platform, run));
  append(checks, checkDownloadsFolder(platform, run, freeSpaceAt));
  append(checks, checkDesktop(sessionVariable));
  append(checks, checkSchedule(scheduleFacts(session), sessionVariable));
  // This stays last: the fix text for an error entry refers to "the checks above".
  append(checks, checkLogs(stateFolder() + "/" + kLogFolder, platform.now()));

  printChecklist(context.out, checks);
  const int problems = countVerdict(checks, Verdict::kProblem);
  context.out << counted(problems, "problem") << ", "
              << counted(countVerdict(checks, Verdict::kWarning), "warning")
              << (offline ? "; the network was not checked (--offline)" : "") << '\n';
  // Warnings are counted in the summary but do not make the command fail.
  if (problems == 0) return true;
  // Flushed so that the checklist is out before the failure message that points back to it.
  context.out.flush();
  context.fail(problems == 1 ? "found a problem; its fix is shown above"
                             : "found " + std::to_string(problems) +
                                   " problems; their fixes are shown above");
  return false;
}

}  // namespace mureval
