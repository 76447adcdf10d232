// The schedule check: the Enabled setting, the timer as the user manager
// reports it, and whether a timer run would find the same desktop.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <ctime>
#include <iterator>
#include <sstream>

#include "tools/settings/doctor.h"
#include "tools/settings/systemd_user.h"

namespace mureval {

namespace {

using Assignments = std::map<std::string, std::string>;

// The variables that make the chooser pick a backend, in its order.
constexpr const char* kChooserVariables[] = {
    "MUREVAL_DESKTOP", "XDG_CURRENT_DESKTOP", "SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE",
    "KDE_FULL_SESSION", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "DISPLAY",
};

// What a backend itself reads from the environment to reach the desktop.
std::vector<std::string> neededBy(DesktopKind kind) {
  // Some of these, such as XAUTHORITY and XDG_RUNTIME_DIR, are not in kChooserVariables: the
  // manager may lack them and still lead to the right backend, which then cannot reach the
  // desktop. environmentGap therefore tests them even when both sides choose alike.
  switch (kind) {
    case DesktopKind::kX11: return {"DISPLAY", "XAUTHORITY"};
    case DesktopKind::kGnome:
    case DesktopKind::kCinnamon:
    case DesktopKind::kMate:
    case DesktopKind::kKde:
    case DesktopKind::kXfce: return {"DBUS_SESSION_BUS_ADDRESS"};
    case DesktopKind::kSway: return {"SWAYSOCK"};
    case DesktopKind::kLxqt: return {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
    case DesktopKind::kLxde: return {"DISPLAY", "XDG_RUNTIME_DIR"};
    case DesktopKind::kWlroots: return {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    case DesktopKind::kHyprland:
      return {"HYPRLAND_INSTANCE_SIGNATURE", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    case DesktopKind::kNone: break;
  }
  return {};
}

// Gives an empty text for a missing name, so callers treat a property that was not printed like
// one printed empty.
std::string value(const Assignments& map, const std::string& name) {
  const auto it = map.find(name);
  return it == map.end() ? std::string() : it->second;
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : separator) + word;
  return out;
}

// Keeps the order of first appearance, which is the order shown in commands and facts. The lists
// are short enough for a linear search.
void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

using Clock = std::chrono::system_clock;

// The forms in which a timestamp property says that there is no time.
bool unset(const std::string& text) { return text.empty() || text == "n/a" || text == "0"; }

// A timestamp as systemctl show prints one, "Fri 2026-12-18 18:00:00 UTC",
// in the zone systemctl ran in (this process's zone, or UTC).
std::optional<Clock::time_point> parseTimestamp(const std::string& text) {
  // Zeroed first, because strptime sets just the fields its format names.
  std::tm fields{};
  const char* rest = strptime(text.c_str(), "%a %Y-%m-%d %H:%M:%S", &fields);
  if (rest == nullptr) return std::nullopt;
  // Asks mktime to work out whether daylight saving time applies. Left at 0 it would read a summer
  // time as standard time, an hour off in many zones.
  fields.tm_isdst = -1;
  std::string zone = rest;
  // What follows the seconds is the zone, after a space. With no zone at all the search finds
  // nothing, the erase clears the whole text, and the time is taken as local.
  zone.erase(0, zone.find_first_not_of(' '));
  const std::time_t seconds = zone == "UTC" || zone == "GMT" ? timegm(&fields) : mktime(&fields);
  // Both conversions return -1 on failure.
  if (seconds == -1) return std::nullopt;
  return Clock::from_time_t(seconds);
}

// The same form for a time worked out here, in local time.
std::string formatTimestamp(Clock::time_point time) {
  const std::time_t seconds = Clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[96];
  // strftime returns 0 when the text does not fit, and the array's contents are then unspecified,
  // so "?" is returned instead.
  return std::strftime(text, sizeof text, "%a %Y-%m-%d %H:%M:%S %Z", &local) > 0 ? text : "?";
}

std::string minutesFromNow(Clock::duration left) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(left).count();
  // The sign is tested on the duration itself, since the cast cuts toward zero: 30 seconds overdue
  // is 0 minutes and would otherwise read "in less than a minute". By the same cut, 119 seconds
  // left reads "in 1 minute".
  if (left < Clock::duration::zero()) return "due now";
  if (minutes < 1) return "in less than a minute";
  return "in " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

// A timer can have a next time on the wall clock, on the monotonic clock, or on both. The earlier
// is shown, with the time left measured from facts.now, so the text depends on the facts alone and
// not on when this is called.
std::string describeRunTimes(const ScheduleFacts& facts) {
  static const Assignments kNone;
  const Assignments& timer = facts.timerProperties ? *facts.timerProperties : kNone;
  std::optional<Clock::time_point> next;
  std::string nextText;
  if (const std::string realtime = value(timer, "NextElapseUSecRealtime"); !unset(realtime)) {
    // If the text cannot be parsed, it is still shown as systemctl printed it, just without the
    // minutes left.
    next = parseTimestamp(realtime);
    nextText = realtime;
  }
  if (const auto monotonic = parseTimespan(value(timer, "NextElapseUSecMonotonic"));
      monotonic && monotonic->count() > 0) {
    // The monotonic property counts from the start of that clock, so the reading taken with
    // facts.now is subtracted. With a next elapse at 7200 s and the clock at 6600 s, the run is
    // 600 s after now and reads "in 10 minutes".
    const auto at = facts.now + std::chrono::duration_cast<Clock::duration>(
                                    *monotonic - facts.monotonicNow);
    // This also replaces a wall-clock time that could not be parsed, as there is then nothing to
    // compare with.
    if (!next || at < *next) {
      next = at;
      nextText = formatTimestamp(at);
    }
  }
  std::string out;
  if (nextText.empty()) {
    out = "no next run is scheduled";
  } else {
    out = "next run " + nextText;
    if (next) out += " (" + minutesFromNow(*next - facts.now) + ")";
  }
  const std::string last = value(timer, "LastTriggerUSec");
  out += unset(last) ? ", no run yet" : ", last run " + last;
  return out;
}

ScheduleFacts askTimerFacts(bool enabledSetting) {
  // timerProperties stays unset when no manager is present or the command yields no output, and
  // timerCheck reports both alike. managerEnvironment is not filled here, and without it
  // checkSchedule leaves out the comparison of environments.
  ScheduleFacts facts;
  facts.enabledSetting = enabledSetting;
  if (!userManagerPresent()) return facts;
  // The two clocks are read one right after the other, because describeRunTimes converts between
  // them; a delay between the readings would shift each computed run time by as much.
  facts.now = std::chrono::system_clock::now();
  timespec monotonic{};
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  facts.monotonicNow = std::chrono::seconds(monotonic.tv_sec) +
                       std::chrono::microseconds(monotonic.tv_nsec / 1000);
  if (const auto timer = captureOutput(timerShowCommand())) {
    facts.timerProperties = parseAssignments(*timer);
  }
  return facts;
}

namespace {

// Rules out the cases in order: no answer from the manager, timer not installed, then the four
// combinations of the setting and the timer's real state. It is a problem when the setting asks
// for runs that will not happen; a timer that disagrees with a setting of false is a warning.
Check timerCheck(const ScheduleFacts& facts) {
  const std::string enabled =
      std::string("Enabled is ") + (facts.enabledSetting ? "true" : "false");
  if (!facts.timerProperties) {
    return warningCheck(
        "Schedule: " + enabled + "; no systemd user manager answers here, so the timer cannot "
        "be checked",
        "Run mureval-settings doctor in your desktop session, or run these commands there:",
        {displayed(timerShowCommand()), displayed(showEnvironmentCommand())});
  }
  const Assignments& timer = *facts.timerProperties;
  const std::string unitFile = value(timer, "UnitFileState");
  const std::string active = value(timer, "ActiveState");
  const std::string state = "mureval.timer is " + (unitFile.empty() ? "not installed" : unitFile) +
                            " and " + (active.empty() ? "inactive" : active);
  // systemctl show prints an empty UnitFileState for a unit it has no file for, so emptiness
  // stands for "not installed".
  if (unitFile.empty()) {
    return problemCheck("Schedule: " + enabled + ", but mureval.timer is not installed for your "
                        "user manager",
                        "Install mureval's package, which puts mureval.timer among the user "
                        "units, then run mureval-settings enable.");
  }
  // Both are needed: an enabled timer that was not started does not fire now, and one that is
  // active but not enabled is gone after the next login. The prefix test also accepts
  // "enabled-runtime".
  const bool timerOn = unitFile.starts_with("enabled") && active == "active";
  if (facts.enabledSetting && timerOn) {
    return okCheck("Schedule: " + enabled + "; " + state + ", " + describeRunTimes(facts));
  }
  if (facts.enabledSetting) {
    return problemCheck("Schedule: " + enabled + ", but " + state + ", so nothing runs mureval",
                        "Run mureval-settings enable.");
  }
  // Judged by the active state alone, since a started timer fires whether or not its unit is
  // enabled.
  if (active == "active") {
    return warningCheck("Schedule: " + enabled + ", but " + state + " and runs mureval",
                        "Run mureval-settings disable to stop it, or mureval-settings enable to "
                        "keep it.");
  }
  return warningCheck("Schedule: " + enabled + " and " + state + ", so nothing runs mureval",
                      "Run mureval-settings enable to have the timer run it.");
}

// The session's value differs from the manager's (which may lack it).
bool differs(const EnvironmentLookup& session, const Assignments& manager,
             const std::string& name) {
  const auto here = session(name);
  // With nothing set in the session there is nothing to import, so this does not count as a
  // difference. The reverse case, set in the manager alone, is handled by `extra` in
  // environmentGap.
  if (!here || here->empty()) return false;
  const auto there = manager.find(name);
  return there == manager.end() || there->second != *here;
}

// The variables the session's backend needs that the manager lacks or holds
// otherwise, and, when the two would choose different backends, the
// chooser's variables the manager has set on its own.
struct EnvironmentGap {
  std::vector<std::string> missing;
  std::vector<std::string> extra;
};

EnvironmentGap environmentGap(const Assignments& manager, const EnvironmentLookup& sessionEnv,
                              DesktopKind session, DesktopKind timer) {
  EnvironmentGap gap;
  // Tested whatever the timer side chose, because a run with the right backend still fails if it
  // cannot reach the desktop.
  for (const std::string& name : neededBy(session)) {
    if (differs(sessionEnv, manager, name)) addOnce(gap.missing, name);
  }
  // When the choice is already the same, differences in the chooser's variables do no harm and
  // would just lengthen the advice.
  if (timer == session) return gap;
  for (const char* name : kChooserVariables) {
    if (differs(sessionEnv, manager, name)) addOnce(gap.missing, name);
    const auto here = sessionEnv(name);
    // For example, a session with SWAYSOCK but no DISPLAY, against a manager with DISPLAY alone,
    // puts SWAYSOCK in `missing` and DISPLAY in `extra`. No name can be in both lists, as one
    // needs a non-empty session value and the other its absence.
    if (manager.count(name) != 0 && (!here || here->empty())) gap.extra.push_back(name);
  }
  return gap;
}

// One line per variable that either side sets: its value here and in the manager.
std::vector<std::string> environmentFacts(const Assignments& manager,
                                          const EnvironmentLookup& sessionEnv,
                                          DesktopKind session) {
  // Starts with the chooser's variables in their order, then adds those the backend needs that are
  // not listed yet.
  std::vector<std::string> names(std::begin(kChooserVariables), std::end(kChooserVariables));
  for (const std::string& name : neededBy(session)) addOnce(names, name);
  std::vector<std::string> facts;
  for (const std::string& name : names) {
    const auto here = sessionEnv(name);
    const auto there = manager.find(name);
    if (!here && there == manager.end()) continue;
    facts.push_back(name + ": " + (here ? "\"" + *here + "\"" : std::string("unset")) +
                    " here, " +
                    (there == manager.end() ? std::string("unset") : "\"" + there->second + "\"") +
                    " in the user manager");
  }
  return facts;
}

// The commands that give the manager this session's environment.
std::string environmentFix(const EnvironmentGap& gap) {
  // import-environment copies values from the environment it is called in, so the advice insists
  // on running it in the session. With DISPLAY and XAUTHORITY missing, the command ends in
  // "import-environment DISPLAY XAUTHORITY".
  std::vector<std::string> commands;
  if (!gap.missing.empty()) {
    commands.push_back("systemctl --user import-environment " + joined(gap.missing, " "));
  }
  if (!gap.extra.empty()) {
    commands.push_back("systemctl --user unset-environment " + joined(gap.extra, " "));
  }
  return "Run " + joined(commands, " and ") +
         " in the session, or have the session do it at login (GNOME and "
         "KDE do; under sway, add it to the config as an exec line).";
}

Check environmentCheck(const Assignments& manager, const EnvironmentLookup& sessionEnv) {
  // Wraps the manager's variables in the form chooseDesktop takes, so the same chooser judges both
  // sides. It refers to `manager` without copying, which is enough as it is used within this call.
  const EnvironmentLookup managerEnv = [&manager](const std::string& name) {
    const auto it = manager.find(name);
    return it == manager.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  const DesktopChoice session = chooseDesktop(sessionEnv);
  const DesktopChoice timer = chooseDesktop(managerEnv);
  const std::string timerName = desktopKindName(timer.kind);
  // Without a desktop on this side there is nothing to compare, so just the manager's choice is
  // judged. This is what a plain remote login would see.
  if (session.kind == DesktopKind::kNone) {
    if (timer.kind == DesktopKind::kNone) {
      return warningCheck("Schedule: the user manager's environment names no desktop either (" +
                              timer.reason + "), so timer runs cannot set a picture",
                          "Run mureval-settings doctor in your desktop session to compare the "
                          "two environments.");
    }
    return okCheck("Schedule: timer runs would use the " + timerName + " backend (" +
                   timer.reason + ")");
  }
  const EnvironmentGap gap = environmentGap(manager, sessionEnv, session.kind, timer.kind);
  std::vector<std::string> facts = environmentFacts(manager, sessionEnv, session.kind);
  const std::string sessionName = desktopKindName(session.kind);
  // The same backend is not enough: a variable it needs may still be missing or differ in the
  // manager.
  if (gap.missing.empty() && gap.extra.empty() && timer.kind == session.kind) {
    return okCheck("Schedule: the user manager's environment leads timer runs to this session's " +
                       sessionName + " backend",
                   std::move(facts));
  }
  // A different backend is the graver finding and is named first. When the backends agree,
  // environmentGap leaves `extra` empty, so `missing` has at least one name to print here.
  const std::string line =
      timer.kind != session.kind
          ? "Schedule: timer runs would choose " + timerName + " (" + timer.reason +
                ") instead of " + sessionName
          : "Schedule: timer runs would miss " + joined(gap.missing, ", ") + " from this session";
  return problemCheck(line, environmentFix(gap), std::move(facts));
}

}  // namespace

// Reads the NAME=value lines that both systemctl commands print.
std::map<std::string, std::string> parseAssignments(const std::string& text) {
  Assignments map;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first "=", so a value may contain more of them: in "A=unix:path=/run/bus" the
    // value is "unix:path=/run/bus". Lines with no name or no "=" are skipped, and a repeated name
    // keeps its last value.
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    map[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return map;
}

// Adds up the words of a span in microseconds: "1h 30min 5.5s" is 3600 s, 1800 s and 5.5 s,
// together 5405500000. One word that cannot be read makes the whole span unknown, since a partial
// sum would give a wrong time.
std::optional<std::chrono::microseconds> parseTimespan(const std::string& text) {
  // systemd's units, largest first; "us" may be printed as a micro sign.
  static const std::pair<const char*, double> kUnits[] = {
      {"y", 31557600e6}, {"month", 2629800e6}, {"w", 604800e6}, {"d", 86400e6},
      {"h", 3600e6},     {"min", 60e6},        {"s", 1e6},      {"ms", 1e3},
      {"us", 1},         {"\u00b5s", 1},      {"\u03bcs", 1}};
  std::istringstream words(text);
  double total = 0;
  bool any = false;
  for (std::string word; words >> word;) {
    std::size_t digits = 0;
    // The cast is needed because isdigit is undefined for negative values, and the bytes of a
    // micro sign are negative where char is signed.
    while (digits < word.size() && (std::isdigit(static_cast<unsigned char>(word[digits])) ||
                                    word[digits] == '.')) {
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    const std::string unit = word.substr(digits);
    char* end = nullptr;
    const std::string number = word.substr(0, digits);
    const double amount = std::strtod(number.c_str(), &end);
    // strtod has to use up the whole number: for "1.2.3" it stops after "1.2", and the span is
    // refused.
    if (end != number.c_str() + number.size()) return std::nullopt;
    any = true;
    // Zero alone may lack a unit. A bare "5" finds no match in the table and is refused, since its
    // size would be a guess.
    if (unit.empty() && amount == 0) continue;  // "0": nothing scheduled
    const auto found = std::find_if(std::begin(kUnits), std::end(kUnits),
                                    [&unit](const auto& u) { return unit == u.first; });
    if (found == std::end(kUnits)) return std::nullopt;
    total += amount * found->second;
  }
  // An empty text, as value() gives for a missing property, is no span at all and not a span of
  // zero.
  if (!any) return std::nullopt;
  // Rounds to the nearest microsecond, because decimal fractions are not exact in a double and
  // plain truncation could lose one.
  return std::chrono::microseconds(std::llround(total));
}

// The properties asked for are the ones timerCheck and describeRunTimes look up by name; one
// dropped here would read as empty there. The same command is shown to the user when no manager
// answers.
std::vector<std::string> timerShowCommand() {
  const std::string properties =
      std::string("UnitFileState,ActiveState,NextElapseUSecRealtime,") +
      "NextElapseUSecMonotonic,LastTriggerUSec";
  return {"systemctl", "--user", "show", "mureval.timer", "-p", properties};
}

// Its output has the form parseAssignments reads, which suits it for
// ScheduleFacts::managerEnvironment.
std::vector<std::string> showEnvironmentCommand() {
  return {"systemctl", "--user", "show-environment"};
}

// The timer check comes first and is present in every case. The environments are compared when the
// manager's is known, whatever the timer's state, so both findings can appear in one report.
Checklist checkSchedule(const ScheduleFacts& facts, const EnvironmentLookup& sessionEnv) {
  Checklist checks{timerCheck(facts)};
  if (facts.managerEnvironment) {
    checks.push_back(environmentCheck(*facts.managerEnvironment, sessionEnv));
  }
  return checks;
}

}  // namespace mureval
