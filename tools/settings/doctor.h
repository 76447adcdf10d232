#pragma once

// mureval-settings doctor: a checklist of why a run may leave the desktop
// picture unchanged. Each check is a function of what it is given (settings,
// environment, command output, a platform), so tests can feed it directly;
// runDoctor in doctor_command.cc gathers the real inputs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "agent/run_sequence.h"
#include "platform/linux/desktop/desktop_kind.h"
#include "platform/linux/preferences_store.h"
#include "platform/platform_services.h"

namespace mureval {

enum class Verdict { kOk, kWarning, kProblem };

// One line of the checklist.
struct Check {
  Verdict verdict = Verdict::kOk;
  std::string line;                // "Area: what was found", one line
  std::string fix;                 // one sentence; set for every warning and problem
  std::vector<std::string> facts;  // details shown under the line
};
using Checklist = std::vector<Check>;

Check okCheck(std::string line, std::vector<std::string> facts = {});
Check warningCheck(std::string line, std::string fix, std::vector<std::string> facts = {});
Check problemCheck(std::string line, std::string fix, std::vector<std::string> facts = {});

// Each check on its own line, marked "ok", "warning" or "problem", with its
// fix and facts indented under it.
void printChecklist(std::ostream& out, const Checklist& checks);
[[nodiscard]] int countVerdict(const Checklist& checks, Verdict verdict);

// Preferences: the file at `path` as `snapshot` found it, every stored key
// of an unexpected kind (or name) with what the agent makes of it, and the
// effective value of each setting a run reads.
[[nodiscard]] Checklist checkPreferences(const std::string& path,
                                         const PlistPreferencesStore::Snapshot& snapshot,
                                         const PropertyValue::Dictionary& defaults);

// The settings exactly as a run reads them from `values` over `defaults`.
[[nodiscard]] RunSettings runSettingsFrom(const PropertyValue::Dictionary& values,
                                          const PropertyValue::Dictionary& defaults);

// Source: which source the settings select, and whether its own setting
// (the custom URL, the subreddit) can work.
[[nodiscard]] Checklist checkSource(const RunSettings& run);

// Network: one fetch of the source's document (or the custom image) through
// `platform`, with no repeat, judged by the reader the source uses.
[[nodiscard]] Checklist checkNetwork(PlatformServices& platform, const RunSettings& run);

// Free bytes for an unprivileged writer on the file system holding `path`.
using FreeSpaceLookup = std::function<std::optional<std::uint64_t>(const std::string& path)>;
[[nodiscard]] std::optional<std::uint64_t> freeSpaceAt(const std::string& path);

// Downloads folder: whether it exists or can be made, whether a file can be
// written in it (probed through `platform`, then removed), the free space
// and how many files a clean-up removes.
[[nodiscard]] Checklist checkDownloadsFolder(PlatformServices& platform, const RunSettings& run,
                                             const FreeSpaceLookup& freeSpace);

// Where the desktop module a run loads is found: the places for a kind of
// desktop, in the order they are tried, and how to put a module there.
struct DesktopModulePlaces {
  std::function<std::vector<std::string>(DesktopKind)> paths;
  std::string fix;  // one sentence, for a module that cannot be loaded
};

// The places of the running program's layout, as the agent's beside it: the
// installed one (reinstall the package) or a build tree (build the modules).
[[nodiscard]] DesktopModulePlaces installedDesktopModulePlaces();

// Desktop: the backend the agent's chooser picks from `env`, the variables
// it looked at, and what that backend, made by the desktop module from
// `places` for `env`, reports about its needs. A module that cannot be
// loaded is a problem naming each place tried.
[[nodiscard]] Checklist checkDesktop(const Environment& env, const DesktopModulePlaces& places);

// What the user manager told about the timer; an absent map means no user
// manager answered. `now` and `monotonicNow` (CLOCK_MONOTONIC, the clock of
// NextElapseUSecMonotonic) are when the timer was asked.
struct ScheduleFacts {
  bool enabledSetting = false;
  std::optional<std::map<std::string, std::string>> timerProperties;
  std::optional<std::map<std::string, std::string>> managerEnvironment;
  std::chrono::system_clock::time_point now{};
  std::chrono::microseconds monotonicNow{0};
};

// "NAME=value" lines (systemctl show, show-environment) as a map.
[[nodiscard]] std::map<std::string, std::string> parseAssignments(const std::string& text);

// A time span as systemctl show prints one ("26min 24.898696s", "1d 2h",
// "0"); nullopt for an empty or unreadable text.
[[nodiscard]] std::optional<std::chrono::microseconds> parseTimespan(const std::string& text);

// The property list asked for, and the commands the schedule check runs.
[[nodiscard]] std::vector<std::string> timerShowCommand();
[[nodiscard]] std::vector<std::string> showEnvironmentCommand();

// The clocks now and the timer's properties as the user manager reports
// them (no properties when none answers); the environment is not asked.
[[nodiscard]] ScheduleFacts askTimerFacts(bool enabledSetting);

// "next run Sat 2026-12-19 09:00:00 UTC (in 45 minutes), last run ..." from
// NextElapseUSecRealtime (calendar timers) and NextElapseUSecMonotonic
// (OnActiveSec=, OnUnitActiveSec=: CLOCK_MONOTONIC time), the earlier when
// both are set; "no next run is scheduled" when neither is.
[[nodiscard]] std::string describeRunTimes(const ScheduleFacts& facts);

// Schedule: Enabled, the timer's state and next run, and whether the user
// manager's environment leads a timer run to the same desktop as `sessionEnv`.
[[nodiscard]] Checklist checkSchedule(const ScheduleFacts& facts,
                                      const EnvironmentLookup& sessionEnv);

// Logs: whether `logFolder` exists, and the last entry of each log file with
// its age at `now`.
[[nodiscard]] Checklist checkLogs(const std::string& logFolder,
                                  std::chrono::system_clock::time_point now);

// The last entry of a log file's text ("[stamp] message", first line only)
// and its stamp; nullopt when the text holds none.
struct LogEntry {
  std::string text;
  std::chrono::system_clock::time_point stamp;
};
[[nodiscard]] std::optional<LogEntry> lastLogEntry(const std::string& logText);

// "just now", "5 minutes ago", "3 hours ago", "2 days ago".
[[nodiscard]] std::string describeAge(std::chrono::system_clock::duration age);

}  // namespace mureval
