// list: every key with its effective value, where it comes from and its kind.
#include <cstdio>

#include "tools/settings/command.h"
#include "tools/settings/setting_values.h"
#include "tools/settings/settings_session.h"

namespace mureval {

namespace {

using FileState = PlistPreferencesStore::FileState;

// The remaining states, missing and empty included, give nullptr, which runList takes as nothing
// to warn about.
const char* damage(FileState state) {
  switch (state) {
    case FileState::kUnreadable: return "cannot be read";
    case FileState::kCorrupt: return "is not a property list";
    case FileState::kNotADictionary: return "does not hold a dictionary";
    default: return nullptr;
  }
}

std::string shown(const PropertyValue& value) {
  const std::string* text = value.text();
  // An empty text is shown as two quotes; otherwise its column would be blank, like that of a key
  // without a value.
  return text != nullptr && text->empty() ? "\"\"" : value.description();
}

std::string row(const std::string& key, const char* source, const char* kind,
                const std::string& value) {
  char head[80];
  std::snprintf(head, sizeof head, "%-31s %-8s %-8s ", key.c_str(), source, kind);
  // The loop below strips the padding that the row of a key without any value would otherwise end
  // in.
  std::string line = head + value;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

bool runList(ToolContext& context, const std::vector<std::string>&) {
  SettingsSession session;
  // Read once, so the warning and all rows describe the same state of the file.
  const auto snapshot = session.store().readAll();
  if (const char* what = damage(snapshot.state)) {
    context.warn(session.store().path() + " " + what + "; the defaults are shown");
  }
  context.out << row("KEY", "SOURCE", "KIND", "VALUE") << '\n';
  // Walks the known settings, so a stored key that is not one of them gets no row.
  for (const SettingInfo& info : settingInfos()) {
    const auto stored = snapshot.values.find(info.key);
    const auto fallback = session.defaults().find(info.key);
    if (stored != snapshot.values.end()) {
      std::string value = shown(stored->second);
      const auto expected = storedKind(info.kind);
      // A value of the wrong kind is still listed as stored, with the expected kind added after
      // it.
      if (stored->second.kind() != expected) value += std::string("  (expected ") + kindName(expected) + ")";
      context.out << row(info.key, "stored", kindName(stored->second.kind()), value) << '\n';
    } else if (fallback != session.defaults().end()) {
      context.out << row(info.key, "default", kindName(fallback->second.kind()),
                         shown(fallback->second))
                  << '\n';
    } else {
      context.out << row(info.key, "none", "-", "") << '\n';
    }
  }
  return true;
}

}  // namespace mureval
