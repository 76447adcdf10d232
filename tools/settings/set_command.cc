// set and unset: one key's stored value, written through AppSettings.
#include <filesystem>
#include <system_error>

#include "shared/setting_keys.h"
#include "platform/linux/user_folders.h"
#include "tools/settings/command.h"
#include "tools/settings/doctor.h"
#include "tools/settings/setting_values.h"
#include "tools/settings/settings_session.h"
#include "tools/settings/timer_control.h"

namespace mureval {

namespace {

// The error_code overload does not throw when the working folder is gone; the empty string then
// makes parseFolder refuse relative paths, while absolute ones still work.
PathContext currentPaths() {
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return {homeFolder(), error ? std::string() : current.string()};
}

// What the store now holds for `key`, and what answers when nothing does.
std::string storedLine(SettingsSession& session, const std::string& key,
                       const std::optional<PropertyValue>& value) {
  if (value) return "Stored " + key + " = " + value->description();
  const auto fallback = session.defaults().find(key);
  if (fallback == session.defaults().end()) return "Removed " + key + "; it has no default";
  return "Removed " + key + "; its default answers: " + fallback->second.description();
}

// A changed DownloadInterval: the rewritten timer, and its next run as the
// user manager tells it.
bool reportTimer(ToolContext& context, SettingsSession& session) {
  std::optional<DownloadInterval> interval;
  const TimerRefresh refresh = refreshTimerIfEnabled(context, session, interval);
  // When the agent is not enabled the timer is left alone, and storing the value counts as
  // success. A failure has been reported already, and the outcomes after these two imply that
  // interval was filled.
  if (refresh == TimerRefresh::kNotEnabled) return true;
  if (refresh == TimerRefresh::kFailed) return false;
  if (refresh == TimerRefresh::kLeftToUser) {
    context.out << "Once that has run, the timer runs mureval " << interval->canonical << "\n";
    return true;
  }
  const ScheduleFacts facts = askTimerFacts(true);
  context.out << "The timer now runs mureval " << interval->canonical;
  if (facts.timerProperties) context.out << "; " << describeRunTimes(facts);
  context.out << '\n';
  return true;
}

// Writes and reports; then keeps what depends on the key in step.
bool store(ToolContext& context, SettingsSession& session, const std::string& key,
           const std::optional<PropertyValue>& value) {
  using FileState = PlistPreferencesStore::FileState;
  // Read before writing, since a successful write may leave a readable file and hide that the old
  // one was damaged.
  const auto before = session.store().readAll().state;
  if (!session.write(key, value)) {
    context.fail("could not write " + session.store().path());
    return false;
  }
  context.out << storedLine(session, key, value) << '\n';
  const bool damaged = before == FileState::kCorrupt || before == FileState::kNotADictionary;
  if (damaged && session.store().readAll().state == FileState::kXml) {
    context.warn("the damaged preferences file was kept as " + session.store().path() +
                 ".corrupt");
  }
  if (key == kEnabled) {
    context.note("the timer itself is started and stopped by \"mureval-settings enable\" "
                 "and \"mureval-settings disable\"");
  }
  // Other keys end here with success. A new interval is already stored and stays so if the timer
  // step fails, though the caller then gets false. After an unset the timer is rebuilt from the
  // default, because refreshTimerIfEnabled reads the key back through settings().
  return key != kDownloadInterval || reportTimer(context, session);
}

}  // namespace

bool runSet(ToolContext& context, const std::vector<std::string>& args) {
  // Parsing comes before the session is opened, so a refused value leaves the store as it was. It
  // also rejects unknown keys, which is why knownSetting is not called here. The caller must
  // supply both arguments.
  const Result<SettingValue> parsed = parseSettingValue(args[0], args[1], currentPaths());
  if (!parsed.ok()) {
    context.fail(parsed.message());
    return false;
  }
  if (!parsed->warning.empty()) context.warn(parsed->warning);
  SettingsSession session;
  return store(context, session, args[0], parsed->value);
}

bool runUnset(ToolContext& context, const std::vector<std::string>& args) {
  const std::string& key = args[0];
  // Without this check a misspelt key would find nothing to remove and still be announced as
  // removed.
  if (!context.check(knownSetting(key).status())) return false;
  SettingsSession session;
  return store(context, session, key, std::nullopt);
}

}  // namespace mureval
