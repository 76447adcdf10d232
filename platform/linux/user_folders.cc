#include "platform/linux/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/posix/environment.h"

namespace mureval {

namespace {

// This process's environment, with HOME as homeFolder() gives it.
std::optional<std::string> withHome(const std::string& name) {
  if (name == "HOME") return homeFolder();
  return processVariable(name);
}

struct AccountEntry {
  std::string name;
  std::string home;
};

std::optional<AccountEntry> effectiveAccount() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return AccountEntry{found->pw_name, found->pw_dir ? found->pw_dir : ""};
}

std::string joined(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The text between the double quotes that open `value`, with the shell's
// backslash escapes of a double-quoted word undone; nullopt when the quotes
// are unbalanced or something but blanks or a comment follows them.
std::optional<std::string> doubleQuoted(std::string_view value) {
  if (value.empty() || value.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  for (; i < value.size() && value[i] != '"'; ++i) {
    const bool escape = value[i] == '\\' && i + 1 < value.size() &&
                        std::string_view("$`\"\\").find(value[i + 1]) != std::string_view::npos;
    if (escape) ++i;
    out += value[i];
  }
  if (i == value.size()) return std::nullopt;
  const auto rest = value.substr(i + 1);
  const auto end = rest.find_first_not_of(" \t\r");
  if (end != std::string_view::npos && rest[end] != '#') return std::nullopt;
  return out;
}

// One line of user-dirs.dirs: the folder it gives XDG_PICTURES_DIR, when it
// is an assignment of the valid form "$HOME/..." or "/...".
std::optional<std::string> picturesAssignment(std::string_view line, const std::string& home) {
  constexpr std::string_view kPrefix = "XDG_PICTURES_DIR=";
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line.substr(start, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  const auto raw = line.substr(start + kPrefix.size());
  const auto text = doubleQuoted(raw);
  if (!text) return std::nullopt;
  // "$HOME" counts only when it is written unescaped at the very start.
  if (raw.substr(1, 5) == "$HOME" && (raw.size() > 6 && (raw[6] == '/' || raw[6] == '"'))) {
    const std::string base = home == "/" ? "" : withoutTrailingSlashes(home);
    const std::string folder = base + text->substr(5);
    return folder.empty() ? "/" : withoutTrailingSlashes(folder);
  }
  if (!text->empty() && text->front() == '/') return withoutTrailingSlashes(*text);
  return std::nullopt;
}

std::optional<std::string> picturesFromUserDirs(const std::string& home) {
  std::ifstream file(joined(configFolder(), "user-dirs.dirs"));
  std::optional<std::string> result;
  std::string line;
  // Like sourcing the file in a shell, a later assignment wins.
  while (std::getline(file, line)) {
    if (auto folder = picturesAssignment(line, home)) result = std::move(folder);
  }
  return result;
}

}  // namespace

std::string homeFolder() {
  if (auto home = processVariable("HOME"); home && home->starts_with('/')) return *home;
  if (auto account = effectiveAccount(); account && !account->home.empty() &&
                                         account->home.front() == '/') {
    return account->home;
  }
  return "/";
}

// homeFolder() is absolute, so each of these folders is always there.
std::string stateFolder() { return xdgStateFolder(withHome).value_or("/"); }
std::string configFolder() { return xdgConfigFolder(withHome).value_or("/"); }
std::string cacheFolder() { return xdgCacheFolder(withHome).value_or("/"); }

std::string picturesFolder() {
  const std::string home = homeFolder();
  if (auto pictures = picturesFromUserDirs(home)) return *pictures;
  return joined(home, "Pictures");
}

std::string accountName() {
  if (auto account = effectiveAccount()) return account->name;
  return "";
}

}  // namespace mureval
