#include "shared/app_settings.h"

#include <utility>

namespace mureval {

namespace {

// The defaults table's value for `key`; absent without a table or an entry.
std::optional<PropertyValue> defaultFor(const PropertyValue::Dictionary* defaults,
                                        const std::string& key) {
  if (defaults == nullptr) return std::nullopt;
  const auto it = defaults->find(key);
  if (it == defaults->end()) return std::nullopt;
  return it->second;
}

}  // namespace

void AppSettings::setDefaults(std::shared_ptr<PropertyValue::Dictionary> defaults) {
  _appDefaults = std::move(defaults);
}

void AppSettings::setSettingsNumericProperty(const std::optional<PropertyValue>& value,
                                             const std::string& key) {
  // The store's own status is not reported: a setter never fails.
  static_cast<void>(store_.setPreferenceValue(key, value));
}

void AppSettings::setSettingsBoolProperty(bool flag, const std::string& key) {
  static_cast<void>(store_.setPreferenceValue(key, PropertyValue(flag)));
}

void AppSettings::setSettingsStringProperty(const std::optional<PropertyValue>& value,
                                            const std::string& key) {
  static_cast<void>(store_.setPreferenceValue(key, value));
}

std::optional<PropertyValue> AppSettings::storedOrDefault(const std::string& key) {
  // Returned with whatever kind it was stored under; the caller decides.
  if (auto stored = store_.copyPreferenceValue(key)) return stored;
  return defaultFor(_appDefaults.get(), key);
}

std::optional<PropertyValue> AppSettings::getSettingsStringPropertyForKey(const std::string& key) {
  return storedOrDefault(key);
}

std::optional<PropertyValue> AppSettings::getSettingsNumberPropertyForKey(const std::string& key) {
  return storedOrDefault(key);
}

bool AppSettings::getSettingsBoolPropertyForKey(const std::string& key) {
  const auto value = storedOrDefault(key);
  return value && value->boolValue();
}

}  // namespace mureval
