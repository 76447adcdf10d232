// get: the value the agent sees for one key, stored or default, as it is.
#include "tools/settings/command.h"
#include "tools/settings/setting_values.h"
#include "tools/settings/settings_session.h"

namespace mureval {

bool runGet(ToolContext& context, const std::vector<std::string>& args) {
  const std::string& key = args[0];
  if (!context.check(knownSetting(key).status())) return false;
  SettingsSession session;
  // A key with neither a stored value nor a default prints nothing.
  if (const auto value = session.settings().getSettingsStringPropertyForKey(key)) {
    context.out << value->description() << '\n';
  }
  return true;
}

}  // namespace mureval
