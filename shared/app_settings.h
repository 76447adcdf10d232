#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shared/preferences_store.h"
#include "shared/property_value.h"

namespace mureval {

// Typed access to the preferences domain, with an in-memory defaults table
// as the fallback. Every getter asks the store afresh; nothing is cached.
class AppSettings {
 public:
  explicit AppSettings(PreferencesStore& store) : store_(store) {}

  // The table becomes the fallback; it is shared, not copied.
  void setDefaults(std::shared_ptr<PropertyValue::Dictionary> defaults);

  // Store `value` under `key`; an absent value removes the key. The defaults are never touched.
  void setSettingsNumericProperty(const std::optional<PropertyValue>& value, const std::string& key);
  void setSettingsBoolProperty(bool flag, const std::string& key);
  void setSettingsStringProperty(const std::optional<PropertyValue>& value, const std::string& key);

  // The stored value of whatever kind, else the default, else absent.
  [[nodiscard]] std::optional<PropertyValue> getSettingsStringPropertyForKey(const std::string& key);
  [[nodiscard]] std::optional<PropertyValue> getSettingsNumberPropertyForKey(const std::string& key);
  // The boolean conversion of the stored value, else of the default, else false.
  [[nodiscard]] bool getSettingsBoolPropertyForKey(const std::string& key);

 private:
  // The stored value of whatever kind, else the default, else absent.
  std::optional<PropertyValue> storedOrDefault(const std::string& key);

  PreferencesStore& store_;
  std::shared_ptr<PropertyValue::Dictionary> _appDefaults;
};

}  // namespace mureval
