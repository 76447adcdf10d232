/*
 * Interprets the words a run is started with: whether a text is wanted instead of a run, and
 * whether log entries go to files. runMureval asks for the text first and turns to wantsFileLogs
 * only after a nullopt. No state is kept here, and an unknown word is not reported.
 */
#include "agent/command_line.h"

#include <algorithm>

#include "agent/run_sequence.h"
#include "shared/setting_keys.h"
#include "util/path.h"
#include "util/version.h"

namespace mureval {

namespace {

bool isOneOf(const std::string& word, const char* longName, const char* shortName) {
  return word == longName || word == shortName;
}

// The usage: what a run does, its words, and where this user's settings,
// pictures and logs are.
std::string usageText(PlatformServices& platform) {
  const std::vector<std::string> state =
      platform.searchPathForDirectories(SearchPathDirectory::kStateFolder);
  // With no state folder listed the base is the empty text, as in firstFolder, so the paths shown
  // match those chooseLogDestinations sets; change both together.
  const std::string logs =
      appendingPathComponent(state.empty() ? std::string() : state.front(), kLogFolder);
  return "Usage: mureval [filelog]\n"
         "\n"
         "Downloads one picture from the source named in the settings (Bing's picture\n"
         "of the day unless changed), stores it in the downloads folder and makes it the\n"
         "desktop picture. A user timer starts it; it can be started by hand as well.\n"
         "While the network is down it tries again as RetryCount and RetryInterval say.\n"
         "\n"
         "  filelog        write the log entries to the log files, not the console\n"
         "  -h, --help     show this text and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Settings:  " + platform.preferencesLocation() + "\n"
         "Pictures:  " + defaultDownloadsFolder(platform) + ",\n"
         "           unless DownloadsDirectory names another folder\n"
         "Logs:      the console; with filelog\n"
         "           " + appendingPathComponent(logs, kNormalLogName) + "\n"
         "           " + appendingPathComponent(logs, kErrorLogName) + "\n"
         "\n"
         "Change the settings with mureval-settings (see mureval-settings --help);\n"
         "more in man mureval.\n";
}

}  // namespace

bool wantsFileLogs(const std::vector<std::string>& arguments) {
  // A list of one holds just the program's path. Position does not matter: {"mureval", "x",
  // "filelog"} gives true.
  return arguments.size() >= 2 &&
         std::find(arguments.begin(), arguments.end(), "filelog") != arguments.end();
}

std::optional<std::string> informationRequested(PlatformServices& platform) {
  const std::vector<std::string> arguments = platform.processArguments();
  // Exactly one word after the program's path, which also makes arguments[1] valid below. "mureval
  // --help filelog" has three entries, so it starts a run with file logs.
  if (arguments.size() != 2) return std::nullopt;
  if (isOneOf(arguments[1], "--help", "-h")) return usageText(platform);
  if (isOneOf(arguments[1], "--version", "-V")) {
    return std::string("mureval ") + kMurevalVersion + "\n";
  }
  return std::nullopt;
}

}  // namespace mureval
