#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/desktop/gsettings/spanned_layout.h"
#include "platform/linux/image/monitor_picture.h"
#include "util/status.h"

namespace mureval {

// A mode from its picture-options nick ("zoom", "spanned", ...; kZoom for
// any other), and back.
PictureMode pictureModeFromNick(std::string_view nick);
const char* pictureModeNick(PictureMode mode);

// The composite a run made and which picture each monitor of its layout
// shows, so that the next run keeps those monitors as they are, and a
// changed layout re-renders each monitor from its own picture.
struct MonitorRecord {
  std::string composite;  // the composite's path
  int width = 0;          // the composite's size: the layout's box
  int height = 0;
  struct Entry {
    Screen monitor;
    MonitorPicture picture;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> monitors;
  bool operator==(const MonitorRecord&) const = default;

  // The recorded picture of the monitor with that connector name; nullopt
  // when there is none (or the name is empty or recorded twice).
  std::optional<MonitorPicture> pictureOf(const std::string& connector) const;
  // Whether the record's monitors are exactly `layout`'s.
  bool hasLayout(const SpannedLayout& layout) const;
};

// The record as text, one field per line, and back; nullopt for text that
// is not a whole record.
std::string formatMonitorRecord(const MonitorRecord& record);
std::optional<MonitorRecord> parseMonitorRecord(std::string_view text);

// "$XDG_STATE_HOME/mureval/spanned-desktop" ("$HOME/.local/state/..."
// without it); nullopt when neither names an absolute folder.
std::optional<std::string> monitorRecordPath(const EnvironmentLookup& env);

// The record in the file; an error when it is missing or not a record.
Result<MonitorRecord> loadMonitorRecord(const std::string& path);
// Replaces the file in one step, creating its folder (mode 0700).
Status saveMonitorRecord(const std::string& path, const MonitorRecord& record);

// Creates `folder` and its missing parents (mode 0700); ok when it exists.
Status createPrivateFolder(const std::string& folder);

}  // namespace mureval
