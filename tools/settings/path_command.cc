// path: where the preferences file is.
#include "platform/linux/preferences_store.h"
#include "tools/settings/command.h"

namespace mureval {

bool runPath(ToolContext& context, const std::vector<std::string>&) {
  context.out << PlistPreferencesStore::defaultPath() << '\n';
  return true;
}

}  // namespace mureval
