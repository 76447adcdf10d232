#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/desktop/desktop_chooser.h"
#include "platform/linux/desktop/gsettings/monitor_record.h"
#include "platform/linux/desktop/gsettings/spanned_layout.h"
#include "platform/linux/image/rgb_image.h"
#include "util/status.h"

namespace mureval {

// With several monitors, the GSettings desktops get one composite spanned
// over all of them: the new picture on the target monitor, and on each other
// monitor what it showed.

// "$XDG_CACHE_HOME/mureval" ("$HOME/.cache/mureval" without it); nullopt
// when neither names an absolute folder.
std::optional<std::string> spannedCacheFolder(const EnvironmentLookup& env);

// A colour key's text ("#rgb", "#rrggbb" or GDK's "#rrrrggggbbbb") as
// 0xRRGGBB; black for anything else.
uint32_t colourFromText(std::string_view text);

// A color-shading-type nick (GNOME's and Cinnamon's "vertical", MATE's
// "vertical-gradient", and so on) as a shading; solid for anything else.
Shading shadingFromText(std::string_view text);

// What the background keys show now: the picture's path (empty when the key
// names no local file), its mode, and the fill the desktop paints where the
// mode leaves space and for a missing picture.
using CurrentBackground = MonitorPicture;

// A composite written and not yet shown.
struct SpannedComposite {
  std::string path;     // its new file in the cache folder
  MonitorRecord record;  // what each monitor of the layout shows with it
};

// Writes the composite for `layout` into `cacheFolder` under a new name: the
// picture at `newPicture` filling monitor `target`, and on the others what
// they show now. That is the previous composite's part while `record` says
// the desktop shows the composite of this layout; the monitor's own
// recorded picture after a layout change; otherwise the current picture as
// `current` shows it. `spannedStretches`: GNOME's way of spanning (stretch,
// not fit). An error when the new picture cannot be read or the file not
// written. `decodedNew`, when given, is the new picture's pixels (at least the
// target's size), used instead of reading `newPicture` again.
Result<SpannedComposite> writeSpannedBackground(const SpannedLayout& layout, size_t target,
                                                const std::string& newPicture,
                                                const CurrentBackground& current,
                                                const std::optional<MonitorRecord>& record,
                                                const std::string& cacheFolder,
                                                bool spannedStretches,
                                                std::shared_ptr<RgbImage> decodedNew = nullptr);

// Once the desktop shows `shown` (empty: a picture of its own), removes the
// other composites from the cache folder, and records what each monitor
// shows at `recordPath` (removes the record when `shown` is empty). Failing
// here leaves a stale file behind at worst, never a wrong picture.
void settleSpannedBackground(const std::optional<SpannedComposite>& shown,
                             const std::string& cacheFolder, const std::string& recordPath);

}  // namespace mureval
