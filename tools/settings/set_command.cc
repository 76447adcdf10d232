// set and unset: one key's stored value, written through AppSettings.
#include <filesystem>
#include <system_error>

#include "shared/setting_keys.h"
#include "platform/linux/user_folders.h"
#include "tools/settings/command.h"
#include "tools/settings/setting_values.h"
#include "tools/settings/settings_session.h"
#include "tools/settings/timer_control.h"

namespace mureval {

namespace {

// The error_code overload keeps a current folder that cannot be read from throwing. It becomes an
// empty string, which parseFolder() refuses only for a relative path.
PathContext currentPaths() {
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return {homeFolder(), error ? std::string() : current.string()};
}

// Writes and reports; then keeps what depends on the key in step.
bool store(ToolContext& context, SettingsSession& session, const std::string& key,
           const std::optional<PropertyValue>& value) {
  using FileState = PlistPreferencesStore::FileState;
  // The state has to be read before the write, because a successful write may replace the damaged
  // file and hide that it was damaged.
  const auto before = session.store().readAll().state;
  if (!session.write(key, value)) {
    context.fail("could not write " + session.store().path());
    return false;
  }
  const bool damaged = before == FileState::kCorrupt || before == FileState::kNotADictionary;
  // A second read confirms that the file is now well-formed XML; otherwise nothing is said about a
  // kept copy.
  if (damaged && session.store().readAll().state == FileState::kXml) {
    context.warn("the damaged preferences file was kept as " + session.store().path() +
                 ".corrupt");
  }
  if (key == kEnabled) {
    context.note("the timer itself is started and stopped by \"mureval-settings enable\" "
                 "and \"mureval-settings disable\"");
  }
  // Keys other than DownloadInterval finish here without touching the timer. For that key the new
  // value is already stored, so a false result reports a timer problem and does not undo the
  // write.
  return key != kDownloadInterval || refreshTimerIfEnabled(context, session);
}

}  // namespace

bool runSet(ToolContext& context, const std::vector<std::string>& args) {
  // The text is checked before a session is opened, so a refused value writes nothing.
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
  // Only keys in the settings table can be removed; check() gets the status of the lookup, and the
  // entry itself is not needed.
  if (!context.check(knownSetting(key).status())) return false;
  SettingsSession session;
  return store(context, session, key, std::nullopt);
}

}  // namespace mureval
