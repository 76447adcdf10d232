#include "platform/linux/desktop/gsettings/spanned_background.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/linux/desktop/gsettings/shown_picture.h"
#include "platform/linux/image/spanned_composite.h"
#include "platform/linux/posix/atomic_file.h"
#include "platform/linux/posix/environment.h"

namespace mureval {

namespace {

constexpr char kPrefix[] = "spanned-";
constexpr char kSuffix[] = ".jpg";

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A name no earlier run used: the time in microseconds and the process.
std::string newCompositeName() {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return kPrefix + std::to_string(micros) + "-" + std::to_string(getpid()) + kSuffix;
}

// Monitor `m`'s part of the composite, showing `picture`.
CompositePart partOf(const Screen& m, const MonitorPicture& picture, bool keepPrevious,
                     bool required) {
  return {m.name, {m.x, m.y, m.width, m.height}, picture, keepPrevious, required};
}

// What monitor `m` should show besides the new picture, and whether the
// previous composite's part of it can be kept.
CompositePart partFor(const Screen& m, size_t index, const CurrentBackground& current,
                      const std::optional<MonitorRecord>& record, bool showingRecord,
                      bool sameLayout) {
  const MonitorPicture& asShown = current;
  if (!showingRecord) return partOf(m, asShown, false, false);
  if (sameLayout) return partOf(m, record->monitors[index].picture, true, false);
  // Its own picture, when it still exists; else its part of the composite
  // as the desktop now spreads it over the new layout.
  if (const auto own = record->pictureOf(m.name);
      own && (own->path.empty() || isRegularFile(own->path))) {
    return partOf(m, *own, false, false);
  }
  return partOf(m, asShown, false, false);
}

}  // namespace

std::optional<std::string> spannedCacheFolder(const EnvironmentLookup& env) {
  const std::optional<std::string> cache = xdgCacheFolder(env);
  if (!cache) return std::nullopt;
  return *cache + "/mureval";
}

uint32_t colourFromText(std::string_view text) {
  if (!text.starts_with('#')) return 0;
  text.remove_prefix(1);
  if (text.empty() || text.size() % 3 != 0 || text.size() > 12) return 0;
  const size_t digits = text.size() / 3;
  uint32_t colour = 0;
  for (size_t c = 0; c < 3; ++c) {
    unsigned value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char ch = text[c * digits + i];
      const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
      if (d < 0) return 0;
      value = value * 16 + static_cast<unsigned>(d);
    }
    // The top eight bits of each component; one digit stands for two.
    const unsigned byte = digits == 1 ? value * 17 : value >> (4 * (digits - 2));
    colour = colour << 8 | (byte & 0xFF);
  }
  return colour;
}

Shading shadingFromText(std::string_view text) {
  if (text == "vertical" || text == "vertical-gradient") return Shading::kVertical;
  if (text == "horizontal" || text == "horizontal-gradient") return Shading::kHorizontal;
  return Shading::kSolid;
}

Result<SpannedComposite> writeSpannedBackground(const SpannedLayout& layout, size_t target,
                                                const std::string& newPicture,
                                                const CurrentBackground& current,
                                                const std::optional<MonitorRecord>& record,
                                                const std::string& cacheFolder,
                                                bool spannedStretches,
                                                std::shared_ptr<RgbImage> decodedNew) {
  if (target >= layout.monitors.size()) return Status::Error("no such monitor in the layout");
  if (Status made = createPrivateFolder(cacheFolder); !made.ok()) return made;
  const bool showingRecord =
      record && !record->composite.empty() && record->composite == current.path &&
      isRegularFile(record->composite);
  const bool sameLayout = showingRecord && record->hasLayout(layout);

  CompositeRequest request;
  request.width = layout.width;
  request.height = layout.height;
  request.spannedStretches = spannedStretches;
  if (showingRecord) request.previous = record->composite;
  request.requiredDecoded = std::move(decodedNew);
  request.read = decodeShownPicture;
  SpannedComposite made{cacheFolder + "/" + newCompositeName(), {}};
  made.record.composite = made.path;
  made.record.width = layout.width;
  made.record.height = layout.height;
  const Screen& t = layout.monitors[target];
  for (size_t i = 0; i < layout.monitors.size(); ++i) {
    const Screen& m = layout.monitors[i];
    // A monitor that overlaps the target (a clone) shows the target's part.
    const bool overlapsTarget = i != target && m.x < t.x + t.width && t.x < m.x + m.width &&
                                m.y < t.y + t.height && t.y < m.y + m.height;
    CompositePart part = i == target || overlapsTarget
                             ? partOf(m, {newPicture, PictureMode::kZoom}, false, true)
                             : partFor(m, i, current, record, showingRecord, sameLayout);
    made.record.monitors.push_back({m, part.picture});
    if (!overlapsTarget) request.parts.push_back(std::move(part));
  }

  // Written beside its name and renamed, so the desktop never reads half a file.
  const Status written =
      replaceFileWrittenBy(made.path, newFileMode(), [&](const std::string& temporary) {
        return writeSpannedComposite(request, temporary);
      });
  if (!written.ok()) return written;
  return made;
}

void settleSpannedBackground(const std::optional<SpannedComposite>& shown,
                             const std::string& cacheFolder, const std::string& recordPath) {
  std::error_code error;
  std::vector<std::filesystem::path> old;
  for (std::filesystem::directory_iterator it(cacheFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kPrefix) && name.ends_with(kSuffix) &&
        (!shown || it->path().string() != shown->path)) {
      old.push_back(it->path());
    }
  }
  for (const auto& path : old) std::filesystem::remove(path, error);
  if (recordPath.empty()) return;
  if (!shown) {
    std::filesystem::remove(recordPath, error);
    return;
  }
  // The status is ignored: without a record the next run takes the
  // composite for a picture of the user's and shows each monitor's part of
  // it as it is, only without carrying its blocks over.
  (void)saveMonitorRecord(recordPath, shown->record);
}

}  // namespace mureval
