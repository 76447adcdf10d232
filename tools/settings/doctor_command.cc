// doctor: gathers what each check needs from this session and prints the
// checklist. Exits 1 when any check found a problem.

#include <unistd.h>


#include "shared/setting_keys.h"
#include "platform/linux/linux_platform_services.h"
#include "platform/linux/posix/environment.h"
#include "platform/linux/user_folders.h"
#include "tools/settings/command.h"
#include "tools/settings/doctor.h"
#include "tools/settings/settings_session.h"
#include "tools/settings/systemd_user.h"

namespace mureval {

namespace {

// Combines the Enabled setting with what the user manager reports.
ScheduleFacts scheduleFacts(SettingsSession& session) {
  ScheduleFacts facts =
      askTimerFacts(session.settings().getSettingsBoolPropertyForKey(kEnabled));
  // Without timer properties no user manager answered, so its environment is not asked for and
  // stays absent. The same happens to the environment alone when the second command yields no
  // output to parse.
  if (!facts.timerProperties) return facts;
  if (const auto environment = captureOutput(showEnvironmentCommand())) {
    facts.managerEnvironment = parseAssignments(*environment);
  }
  return facts;
}

void append(Checklist& all, Checklist more) {
  for (Check& check : more) all.push_back(std::move(check));
}

std::string counted(int count, const char* noun) {
  // Only exactly one takes the singular: "0 problems", "1 problem", "2 problems".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

bool runDoctor(ToolContext& context, const std::vector<std::string>& args) {
  const bool offline = !args.empty() && args[0] == "--offline";
  // Any first word other than --offline is refused before settings are read or a check runs.
  if (!args.empty() && !offline) {
    context.fail("usage: mureval-settings doctor [--offline]");
    return false;
  }
  SettingsSession session;
  // One snapshot serves both the preferences check and the run settings, so the source, network
  // and downloads checks judge the same stored values that the preferences check reports.
  const auto snapshot = session.store().readAll();
  const RunSettings run = runSettingsFrom(snapshot.values, session.defaults());
  LinuxPlatformServices platform;

  // The order of the appends is the order of the printed checklist. Nothing is printed until the
  // last check is done.
  Checklist checks = checkPreferences(session.store().path(), snapshot, session.defaults());
  append(checks, checkSource(run));
  if (!offline) append(checks, checkNetwork(platform, run));
  append(checks, checkDownloadsFolder(platform, run, freeSpaceAt));
  // The desktop as this session shows it; whether a timer run gets the same
  // variables is the schedule check's question (import-environment).
  append(checks, checkDesktop(environmentFromEntries(environ), installedDesktopModulePlaces()));
  append(checks, checkSchedule(scheduleFacts(session), processVariable));
  append(checks, checkLogs(stateFolder() + "/" + kLogFolder, platform.now()));

  printChecklist(context.out, checks);
  const int problems = countVerdict(checks, Verdict::kProblem);
  context.out << counted(problems, "problem") << ", "
              << counted(countVerdict(checks, Verdict::kWarning), "warning")
              << (offline ? "; the network was not checked (--offline)" : "") << '\n';
  // Warnings are counted in the summary but do not make the command fail.
  if (problems == 0) return true;
  // The checklist and the failure message go to different streams. Flushing first keeps the
  // checklist above the message when both reach the same terminal, as its wording "shown above"
  // expects.
  context.out.flush();
  // A command that returns false must have written its one-line message with fail() first.
  context.fail(problems == 1 ? "found a problem; its fix is shown above"
                             : "found " + std::to_string(problems) +
                                   " problems; their fixes are shown above");
  return false;
}

}  // namespace mureval
