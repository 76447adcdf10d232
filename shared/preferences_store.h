#pragma once

#include <optional>
#include <string>

#include "shared/property_value.h"
#include "util/status.h"

namespace mureval {

// The current user's preferences domain of one application identifier.
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  // The value stored under `key` in exactly this domain, read afresh;
  // nullopt when the domain holds none (also when the store cannot be read).
  [[nodiscard]] virtual std::optional<PropertyValue> copyPreferenceValue(
      const std::string& key) = 0;

  // Stores `value` under `key`; nullopt removes the key. The next read sees
  // it. An error when the store could not be written.
  virtual Status setPreferenceValue(const std::string& key,
                                    const std::optional<PropertyValue>& value) = 0;
};

}  // namespace mureval
