#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/preferences_store.h"
#include "shared/app_settings.h"

namespace mureval {

// The user's preferences domain as this tool sees it: the store in its
// default file, and AppSettings over it with the agent's defaults installed.
class SettingsSession {
 public:
  SettingsSession();

  PlistPreferencesStore& store() { return store_; }
  AppSettings& settings() { return settings_; }
  const PropertyValue::Dictionary& defaults() const { return *defaults_; }

  // Stores `value` under `key` through the AppSettings setter for its kind
  // (nullopt removes the key), then reads it back. False when the store does
  // not hold exactly that afterwards.
  [[nodiscard]] bool write(const std::string& key, const std::optional<PropertyValue>& value);

 private:
  PlistPreferencesStore store_;
  AppSettings settings_;
  std::shared_ptr<PropertyValue::Dictionary> defaults_;
};

// The downloads folder the agent uses when none is stored.
std::string defaultDownloadsFolder();

}  // namespace mureval
