/*
 * Opens the user's preferences store with the agent's defaults behind it, and writes one key at a
 * time. Reads and writes go through AppSettings, while the store beneath it is asked directly
 * whether a write took hold.
 */
#include "tools/settings/settings_session.h"

#include "shared/setting_keys.h"
#include "shared/setting_table.h"
#include "platform/linux/user_folders.h"
#include "util/path.h"

namespace mureval {

std::string defaultDownloadsFolder() {
  return appendingPathComponent(picturesFolder(), "Mureval");
}

SettingsSession::SettingsSession()
    : store_(PlistPreferencesStore::defaultPath()),
      settings_(store_),
      defaults_(makeDefaultsTable(defaultDownloadsFolder())) {
  // Members are built in declaration order, settings_ before defaults_, so the defaults are
  // installed here, once both exist.
  settings_.setDefaults(defaults_);
}

bool SettingsSession::write(const std::string& key, const std::optional<PropertyValue>& value) {
  if (!value) {
    settings_.setSettingsStringProperty(std::nullopt, key);
  } else if (const auto* flag = std::get_if<bool>(&value->storage())) {
    settings_.setSettingsBoolProperty(*flag, key);
  } else if (value->kind() == PropertyValue::Kind::kInteger) {
    settings_.setSettingsNumericProperty(value, key);
  } else {
    settings_.setSettingsStringProperty(value, key);
  }
  // The setters report nothing, so the store is asked what it holds now.
  return store_.copyPreferenceValue(key) == value;
}

}  // namespace mureval
