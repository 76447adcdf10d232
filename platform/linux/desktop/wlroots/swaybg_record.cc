/*
 * Turns the note of a started swaybg into text and back, and checks against /proc whether the
 * noted process is still the same one. Parsing is strict: a line without '=', a bad number or a
 * repeated key rejects the whole record. The liveness check runs from isRunning through
 * processStartTicks to processStatFields, which does the reading of /proc. Nothing here writes a
 * file or keeps state between calls.
 */
#include "platform/linux/desktop/wlroots/swaybg_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/linux/posix/environment.h"

namespace mureval {

namespace {

bool isPlain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

// Takes only text that is a number from end to end. from_chars alone would accept "12x" as 12,
// hence the check of `end`; a value too large for T gives nullopt as well.
template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> swaybgRecordFolder(const EnvironmentLookup& env) {
  const auto runtime = xdgRuntimeFolder(env);
  if (!runtime) return std::nullopt;
  return *runtime + "/mureval";
}

std::string swaybgRecordPath(const std::string& folder, std::string_view output) {
  std::string name = "swaybg-";
  for (const char c : output) {
    if (isPlain(static_cast<unsigned char>(c))) {
      name += c;
    } else {
      // Holds '%', two hex digits and the closing NUL. '%' itself becomes "%25", so two different
      // outputs never share a file name.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      name += escaped;
    }
  }
  return folder + "/" + name;
}

std::string formatSwaybgRecord(const SwaybgInstance& instance) {
  return "output=" + instance.output + "\npid=" + std::to_string(instance.pid) +
         "\nstart=" + std::to_string(instance.startTicks) + "\nunit=" + instance.unit + "\n";
}

std::optional<SwaybgInstance> parseSwaybgRecord(std::string_view text) {
  std::map<std::string, std::string, std::less<>> fields;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Splits at the first '=', so a value may hold further ones. Unknown keys are kept in the map
    // but not used.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    if (!fields.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)))
             .second) {
      return std::nullopt;
    }
  }
  const auto field = [&](const char* key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::optional<std::string>() : it->second;
  };
  const auto output = field("output"), pid = field("pid"), start = field("start");
  if (!output || output->empty() || !pid || !start) return std::nullopt;
  const auto pidValue = number<pid_t>(*pid);
  const auto startValue = number<unsigned long long>(*start);
  if (!pidValue || *pidValue <= 1 || !startValue) return std::nullopt;
  return SwaybgInstance{*output, *pidValue, *startValue, field("unit").value_or("")};
}

std::optional<std::vector<std::string>> processStatFields(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The command name in parentheses may hold spaces and ')': the fields
  // count from the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  // Index 0 is field 3, so 20 entries reach field 22 at index 19. A shorter line gives nullopt, so
  // callers may index up to 19 unchecked.
  while (fields.size() < 20) {
    const auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const auto end = std::min(rest.find_first_of(" \n"), rest.size());
    fields.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return fields;
}

std::optional<unsigned long long> processStartTicks(pid_t pid) {
  const auto fields = processStatFields(pid);
  return fields ? number<unsigned long long>((*fields)[19]) : std::nullopt;
}

// A process that is gone yields nullopt, which equals no start time. A zombie still has its stat
// entry and counts as running until it is reaped.
bool isRunning(const SwaybgInstance& instance) {
  return processStartTicks(instance.pid) == instance.startTicks;
}

}  // namespace mureval
