/*
 * Builds the defaults dictionary in one pass over the setting table: fixed rows copy their value,
 * the downloads-folder row takes the caller's path, and rows without a default add no entry.
 */
#include "shared/setting_keys.h"

#include "shared/setting_table.h"

namespace mureval {

std::shared_ptr<PropertyValue::Dictionary> makeDefaultsTable(
    const std::string& defaultDownloadsFolder) {
  auto defaults = std::make_shared<PropertyValue::Dictionary>();
  for (const SettingDescription& row : settingTable()) {
    switch (row.defaultFrom) {
      case SettingDefault::kFixed: defaults->emplace(row.key, row.fixedDefault); break;
      case SettingDefault::kDownloadsFolder:
        defaults->emplace(row.key, PropertyValue(defaultDownloadsFolder));
        break;
      case SettingDefault::kNone: break;
    }
  }
  return defaults;
}

}  // namespace mureval
