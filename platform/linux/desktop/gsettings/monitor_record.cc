/*
 * Serialises a MonitorRecord to tab-separated text lines and parses it back, so that what the
 * monitors show survives between runs. Saving creates the folder, formats the record and replaces
 * the file; loading reads the whole file and hands it to the parser, which gives back a complete
 * record or nothing. Both directions share the nick tables and the escaping, so a change to the
 * text has to be made in the writer and the parser together. No state is held between calls.
 */
#include "platform/linux/desktop/gsettings/monitor_record.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/linux/posix/atomic_file.h"
#include "platform/linux/posix/environment.h"
#include "platform/linux/posix/folders.h"

namespace mureval {

namespace {

// Compared as a whole line when parsing, so a record written under a different header is refused
// rather than misread.
constexpr char kHeader[] = "mureval spanned desktop 1";

struct ModeName {
  PictureMode mode;
  const char* nick;
};
// Searched in both directions. The nicks end up in saved records: after a rename, an older
// record's nick would no longer match and would be read as zoom.
constexpr ModeName kModes[] = {
    {PictureMode::kZoom, "zoom"},           {PictureMode::kScaled, "scaled"},
    {PictureMode::kStretched, "stretched"}, {PictureMode::kCentered, "centered"},
    {PictureMode::kSpanned, "spanned"},     {PictureMode::kWallpaper, "wallpaper"},
    {PictureMode::kNone, "none"},
};

// Tabs, line ends and backslashes escaped, so every field stays on its line.
std::string escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Undoes escape(). A lone backslash at the end or an unknown letter after one gives nullopt, since
// escape() writes neither.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '\\') out += '\\';
    else if (text[i] == 't') out += '\t';
    else if (text[i] == 'n') out += '\n';
    else return std::nullopt;
  }
  return out;
}

// Empty fields are kept, so positions stay fixed: "a\t\tb" gives three fields and an empty line
// gives one. The views point into `line` and must not outlive its text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// The whole text must be a number that fits Int: "12x", " 12", "+12" and an overflowing value all
// fail. A minus sign passes for signed types, which monitor positions left of or above the origin
// need.
template <typename Int>
bool number(std::string_view text, Int& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

struct ShadingName {
  Shading shading;
  const char* nick;
};
constexpr ShadingName kShadings[] = {
    {Shading::kSolid, "solid"},
    {Shading::kVertical, "vertical"},
    {Shading::kHorizontal, "horizontal"},
    {Shading::kVerticalMiddle, "vertical-middle"},
    {Shading::kHorizontalMiddle, "horizontal-middle"},
};

// Unlike a picture mode, an unknown shading has no fallback here, and the parser then refuses the
// record.
std::optional<Shading> shadingFromNick(std::string_view nick) {
  for (const ShadingName& s : kShadings) {
    if (nick == s.nick) return s.shading;
  }
  return std::nullopt;
}

const char* shadingNick(Shading shading) {
  for (const ShadingName& s : kShadings) {
    if (shading == s.shading) return s.nick;
  }
  return "solid";
}

std::string hexColour(uint32_t colour) {
  // Six digits and the terminating null fit because the mask drops the top byte: 0xFF102030
  // becomes "102030".
  char text[8];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour & 0xFFFFFF));
  return text;
}

bool parseHexColour(std::string_view text, uint32_t& colour) {
  return text.size() == 6 && number(text, colour, 16);
}

}  // namespace

PictureMode pictureModeFromNick(std::string_view nick) {
  for (const ModeName& m : kModes) {
    if (nick == m.nick) return m.mode;
  }
  return PictureMode::kZoom;
}

const char* pictureModeNick(PictureMode mode) {
  for (const ModeName& m : kModes) {
    if (mode == m.mode) return m.nick;
  }
  return "zoom";
}

std::optional<MonitorPicture> MonitorRecord::pictureOf(const std::string& connector) const {
  std::optional<MonitorPicture> found;
  if (connector.empty()) return found;
  for (const Entry& entry : monitors) {
    if (entry.monitor.name != connector) continue;
    // The search goes on after a first match because a second one makes the name ambiguous, and
    // then neither picture can be trusted to belong to this monitor.
    if (found) return std::nullopt;
    found = entry.picture;
  }
  return found;
}

bool MonitorRecord::hasLayout(const SpannedLayout& layout) const {
  if (layout.width != width || layout.height != height ||
      layout.monitors.size() != monitors.size()) {
    return false;
  }
  // Compared position by position, so the same monitors in another order count as a different
  // layout. The size check above keeps the index within both lists.
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (!(monitors[i].monitor == layout.monitors[i])) return false;
  }
  return true;
}

std::string formatMonitorRecord(const MonitorRecord& record) {
  std::ostringstream out;
  out << kHeader << "\ncomposite\t" << escape(record.composite) << "\nsize\t" << record.width
      << "\t" << record.height << "\n";
  // The fill's shading and second colour come last: a line without them
  // (as earlier runs wrote it) is a solid fill.
  for (const MonitorRecord::Entry& e : record.monitors) {
    out << "monitor\t" << e.monitor.x << "\t" << e.monitor.y << "\t" << e.monitor.width << "\t"
        << e.monitor.height << "\t" << escape(e.monitor.name) << "\t"
        << pictureModeNick(e.picture.mode) << "\t" << hexColour(e.picture.colour) << "\t"
        << escape(e.picture.path) << "\t" << shadingNick(e.picture.shading) << "\t"
        << hexColour(e.picture.secondColour) << "\n";
  }
  return out.str();
}

std::optional<MonitorRecord> parseMonitorRecord(std::string_view text) {
  // The writer ends its last line with a line end too, so text without one was cut short. That
  // line end is then removed, or the split would yield an empty last line that fails as a monitor.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Header, composite and size are required; a record with no monitor lines is accepted.
  if (lines.size() < 3 || lines[0] != kHeader) return std::nullopt;
  MonitorRecord record;
  const auto composite = fields(lines[1]);
  const auto size = fields(lines[2]);
  if (composite.size() != 2 || composite[0] != "composite" || size.size() != 3 ||
      size[0] != "size" || !number(size[1], record.width) || !number(size[2], record.height)) {
    return std::nullopt;
  }
  const auto compositePath = unescape(composite[1]);
  if (!compositePath) return std::nullopt;
  record.composite = *compositePath;
  for (size_t i = 3; i < lines.size(); ++i) {
    const auto f = fields(lines[i]);
    MonitorRecord::Entry e;
    // Nine fields run from "monitor" through x, y, width, height, connector, mode and colour to
    // the path; shading and second colour make eleven. Ten is refused, as one of that pair would
    // be missing.
    if ((f.size() != 9 && f.size() != 11) || f[0] != "monitor" || !number(f[1], e.monitor.x) ||
        !number(f[2], e.monitor.y) || !number(f[3], e.monitor.width) ||
        !number(f[4], e.monitor.height) || !parseHexColour(f[7], e.picture.colour)) {
      return std::nullopt;
    }
    if (f.size() == 11) {
      const auto shading = shadingFromNick(f[9]);
      if (!shading || !parseHexColour(f[10], e.picture.secondColour)) return std::nullopt;
      e.picture.shading = *shading;
    }
    const auto connector = unescape(f[5]);
    const auto path = unescape(f[8]);
    if (!connector || !path) return std::nullopt;
    e.monitor.name = *connector;
    e.picture.path = *path;
    e.picture.mode = pictureModeFromNick(f[6]);
    record.monitors.push_back(std::move(e));
  }
  return record;
}

// Without a state folder the backend passes on an empty path, and setSpanned() then loads no
// record.
std::optional<std::string> monitorRecordPath(const EnvironmentLookup& env) {
  const std::optional<std::string> state = xdgStateFolder(env);
  if (!state) return std::nullopt;
  return *state + "/mureval/spanned-desktop";
}

Result<MonitorRecord> loadMonitorRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("no monitor record at " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto record = parseMonitorRecord(text.str());
  if (!record) return Status::Error(path + " is not a monitor record");
  return std::move(*record);
}

Status saveMonitorRecord(const std::string& path, const MonitorRecord& record) {
  const auto slash = path.rfind('/');
  // A bare name has no folder, and "/name" would leave an empty one; "/a/b" gives "/a".
  if (slash == std::string::npos || slash == 0) return Status::Error("no folder in " + path);
  // The folder has to exist before the file can be put into it.
  if (Status made = createPrivateFolder(path.substr(0, slash)); !made.ok()) return made;
  return replaceFileAtomically(path, formatMonitorRecord(record), 0600);
}

Status createPrivateFolder(const std::string& folder) { return makeFolders(folder, 0700); }

}  // namespace mureval
