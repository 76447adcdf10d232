/*
 * Builds the JavaScript that plasmashell runs and reads back what the screen query prints. The
 * query script and its parser share one format, fields split by semicolons and numbers by commas,
 * so a change to one needs the same change in the other. The wallpaper script gets its two inputs
 * as variables at the top, and the rest of its text is fixed. The parser is strict: one malformed
 * piece rejects the whole output.
 */
#include "platform/linux/desktop/kde/plasma_script.h"

#include <charconv>

namespace mureval {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A whole number that fits an int, alone in `text`.
std::optional<int> wholeNumber(std::string_view text) {
  int value = 0;
  // from_chars takes a minus sign but no blanks or plus sign, so "-1920" is read, as the x of a
  // screen left of the origin may be, while " 5" is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The pieces of `text` between the `separator`s; one piece when there is none.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  // The pieces are views into the caller's text and must not outlive it. Empty text still gives
  // one empty piece, so the caller may use front() without a check.
  std::vector<std::string_view> parts;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;) {
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  return parts;
}

// "x,y,width,height" into `screen`'s rectangle; false unless all four are
// whole numbers and the size is not negative.
bool readGeometry(std::string_view text, Screen& screen) {
  // On failure some fields of the screen may already be overwritten, so the caller has to drop it.
  const std::vector<std::string_view> fields = splitAt(text, ',');
  if (fields.size() != 4) return false;
  int* into[] = {&screen.x, &screen.y, &screen.width, &screen.height};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto value = wholeNumber(fields[i]);
    if (!value) return false;
    *into[i] = *value;
  }
  return screen.width >= 0 && screen.height >= 0;
}

}  // namespace

std::string javaScriptStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative, pass the
    // test for control characters below and index kHex out of range.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) end a line in older JavaScript.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips two of the three bytes; the loop's own step passes the third.
      i += 2;
      continue;
    }
    out += text[i];
  }
  out += '"';
  return out;
}

std::string plasmaScreensScript() {
  // Starting from an empty string makes the later += append text instead of adding numbers.
  // Rounding matters because the parser accepts whole numbers only. Where screenGeometry is
  // missing, the count is printed alone.
  return "var out = '' + screenCount;\n"
         "if (typeof screenGeometry === 'function') {\n"
         "  for (var i = 0; i < screenCount; ++i) {\n"
         "    var g = screenGeometry(i);\n"
         "    out += ';' + [g.x, g.y, g.width, g.height].map(Math.round).join(',');\n"
         "  }\n"
         "}\n"
         "print(out);\n";
}

std::optional<std::vector<Screen>> parsePlasmaScreens(std::string_view output) {
  const std::vector<std::string_view> parts = splitAt(trimmed(output), ';');
  const auto count = wholeNumber(parts.front());
  if (!count || *count < 0) return std::nullopt;
  const bool withGeometry = parts.size() > 1;
  // The count takes the first piece, so two screens need three pieces. The cast comes before the
  // addition so that the largest int cannot overflow.
  if (withGeometry && parts.size() != static_cast<std::size_t>(*count) + 1) return std::nullopt;
  std::vector<Screen> screens;
  for (int i = 0; i < *count; ++i) {
    Screen screen{std::to_string(i), 0, 0, 0, 0, i == 0};
    if (withGeometry && !readGeometry(parts[static_cast<std::size_t>(i) + 1], screen)) {
      return std::nullopt;
    }
    screens.push_back(std::move(screen));
  }
  return screens;
}

std::string plasmaWallpaperScript(std::string_view fileUri, std::optional<int> screen) {
  // The URI is the one piece of free text in the script; as an escaped literal it cannot end the
  // string and run as code.
  std::string script = "var uri = " + javaScriptStringLiteral(fileUri) + ";\n";
  // Without a screen, the expression is left for plasmashell to work out when the script runs.
  script += "var target = " + (screen ? std::to_string(*screen) : "screenCount - 1") + ";\n";
  // The empty config group selects the desktop's own top level, where lastScreen is read. parseInt
  // is needed because the strict !== would treat the text "1" as different from the number 1. The
  // group must then be set to the image plugin's General section before the writes, or Image and
  // FillMode would land in another group. The final throw turns a run that matched nothing into a
  // failed call.
  script +=
      "var found = 0;\n"
      "var all = desktops();\n"
      "for (var i = 0; i < all.length; ++i) {\n"
      "  var d = all[i];\n"
      // A desktop of an activity that is not shown reports screen -1; the
      // screen it belongs to is the lastScreen key of its own config group.
      "  var screen = d.screen;\n"
      "  if (screen < 0) {\n"
      "    d.currentConfigGroup = [];\n"
      "    screen = parseInt(d.readConfig('lastScreen', -1), 10);\n"
      "  }\n"
      "  if (screen !== target) continue;\n"
      "  d.wallpaperPlugin = 'org.kde.image';\n"
      "  d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n"
      "  d.writeConfig('Image', uri);\n"
      "  d.writeConfig('FillMode', 2);\n"
      "  ++found;\n"
      "}\n"
      "if (found === 0) throw new Error('no desktop on screen ' + target);\n";
  return script;
}

}  // namespace mureval
