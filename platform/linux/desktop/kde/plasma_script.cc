/*
 * Builds the JavaScript that plasmashell evaluates and reads back the screen count it prints.
 * Nothing here talks to the bus: each function only turns its arguments into a string or a number.
 * A picture's address enters a script through javaScriptStringLiteral and a screen as a decimal
 * integer, so neither can alter the script around it.
 */
#include "platform/linux/desktop/kde/plasma_script.h"

#include <charconv>

namespace mureval {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Stops here for empty or blank text, because substr would throw if given npos as its start.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string javaScriptStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a plain char may be negative from 0x80 up; such a byte would pass the c <
    // 0x20 test and index kHex out of range.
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
      i += 2;
      continue;
    }
    out += text[i];
  }
  out += '"';
  return out;
}

std::string plasmaScreenCountScript() { return "print(screenCount);\n"; }

std::optional<int> parsePlasmaScreenCount(std::string_view output) {
  const std::string_view text = trimmed(output);
  int count = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars stops at the first non-digit without an error, so `end` is checked too: "2x" yields
  // 2 but is refused. "0" is accepted, "-1" is not.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || count < 0) {
    return std::nullopt;
  }
  return count;
}

std::string plasmaWallpaperScript(std::string_view fileUri, std::optional<int> screen) {
  std::string script = "var uri = " + javaScriptStringLiteral(fileUri) + ";\n";
  // With no screen given, plasmashell works out the last index itself when the script runs.
  script += "var target = " + (screen ? std::to_string(*screen) : "screenCount - 1") + ";\n";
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
