/*
 * Runs programs for the settings tool and hands batches of systemctl commands to the user's
 * systemd instance. runCommand and captureOutput share commandRun and differ in where the child's
 * output goes. runUserSystemctl checks for the manager, then runs the batch in order and stops at
 * the first failure; when no manager seems to answer, it prints the whole batch for the user.
 */
#include "tools/settings/systemd_user.h"

#include <sys/stat.h>

#include <utility>

#include "platform/linux/posix/environment.h"
#include "platform/linux/posix/program_runner.h"

namespace mureval {

bool userManagerPresent() {
  const std::optional<std::string> runtime = xdgRuntimeFolder(processVariable);
  if (!runtime) return false;
  // The manager's own socket: systemd-analyze and others leave a bare
  // systemd/ folder behind, which says nothing.
  struct stat st{};
  return stat((*runtime + "/systemd/private").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

namespace {

// argv[0], looked up on PATH, with this process's environment.
ProgramRun commandRun(const CommandLine& argv) {
  ProgramRun run;
  run.argv = argv;
  run.environment = processEnvironment();
  run.searchPath = true;
  return run;
}

}  // namespace

std::optional<int> runCommand(const CommandLine& argv) {
  ProgramRun run = commandRun(argv);
  run.output = ChildStream::kInherit;
  run.errors = ChildStream::kInherit;
  const Result<ProgramExit> ended = runProgram(run);
  if (!ended.ok()) return std::nullopt;
  return ended->exitCode();
}

std::optional<std::string> captureOutput(const CommandLine& argv) {
  ProgramRun run = commandRun(argv);
  run.output = ChildStream::kCapture;
  Result<ProgramExit> ended = runProgram(run);
  // A run that ends with a non-zero status loses its output too, so callers do not see partial
  // text.
  if (!ended.ok() || !ended->succeeded()) return std::nullopt;
  return std::move(ended->output);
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
    // The child writes straight to the same output, so text still buffered here must go out first
    // to stay in order.
    context.out.flush();
    const auto status = runCommand(commands[i]);
    // An empty status compares unequal to 0, so a command that could not run counts as failed.
    if (status == 0) continue;
    const std::string what = displayed(commands[i]);
    // The first command doubles as the probe for the manager. With enableTimerCommands, a failed
    // daemon-reload leaves both commands to the user, while a failed enable after it gives
    // kFailed, and the reload is not undone.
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
