// data/man/desktops-and-files, from which the docs take the desktops and the
// files, against the chooser's names and the paths the backends write.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/desktop/desktop_kind.h"
#include "platform/linux/desktop/fitted_picture.h"
#include "platform/linux/desktop/gsettings/monitor_record.h"
#include "platform/linux/desktop/gsettings/spanned_background.h"
#include "platform/linux/desktop/sway/wallpaper_link.h"
#include "platform/linux/desktop/wlroots/swaybg_record.h"
#include "tests/platform/linux/desktop/environment_lookup.h"

namespace mureval {
namespace {

using desktop_test::lookupIn;
using testing::Contains;

// Desktop rows keep their order and have lost the leading word "desktop". Files are a set, as the
// tests only ask whether a path is listed.
struct DocumentedList {
  std::vector<std::vector<std::string>> desktops;  // name, value, on several screens
  std::set<std::string> files;
};

// Strips spaces but not tabs. A blank text has to return early: find_first_not_of gives npos
// there, and substr would throw.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Reads lines of fields separated by "|". For example, "desktop | A | b | c" becomes the row {A,
// b, c}. Lines that start with another word are passed over.
DocumentedList readList() {
  // MUREVAL_SOURCE_DIR must be set for the test run, as a std::string cannot be made from the null
  // that getenv gives otherwise.
  std::ifstream in(std::string(std::getenv("MUREVAL_SOURCE_DIR")) +
                   "/data/man/desktops-and-files");
  DocumentedList list;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(trimmed(field));
    // fields[0] exists because empty lines were skipped above.
    if (fields[0] == "desktop") list.desktops.emplace_back(fields.begin() + 1, fields.end());
    if (fields[0] == "file") list.files.insert(fields.at(1));
  }
  return list;
}

TEST(DocumentedDesktopsTest, TheListNamesEveryKindAndEachValueChoosesItsOwn) {
  const DocumentedList list = readList();
  // A list that could not be opened reads as empty, and the test stops here with that as the
  // cause.
  ASSERT_FALSE(list.desktops.empty());
  std::set<std::string> documented;
  for (const auto& row : list.desktops) {
    ASSERT_EQ(row.size(), 3u);
    const std::string& value = row[1];
    documented.insert(value);
    const DesktopChoice forced = chooseDesktop(lookupIn({{"MUREVAL_DESKTOP", value}}));
    EXPECT_EQ(desktopKindName(forced.kind), value) << forced.reason;
    // A one-word name is also the session's own name for the desktop.
    if (row[0].find(' ') == std::string::npos) {
      const DesktopChoice named = chooseDesktop(lookupIn({{"XDG_CURRENT_DESKTOP", row[0]}}));
      EXPECT_EQ(desktopKindName(named.kind), value) << row[0];
    }
  }
  std::set<std::string> kinds;
  // Walks the enum by number until a value is called "none". This needs the kinds to be numbered
  // from 1 without a gap, and desktopKindName to answer "none" for the number after the last.
  for (int i = 1; std::string(desktopKindName(static_cast<DesktopKind>(i))) != "none"; ++i) {
    kinds.insert(desktopKindName(static_cast<DesktopKind>(i)));
  }
  // Fails both for a kind that the list leaves out and for a listed value that is no kind.
  EXPECT_EQ(documented, kinds);
}

TEST(DocumentedDesktopsTest, TheBackendsWriteWhereTheListSays) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("documented-files-" + std::to_string(getpid()));
  const std::string cache = (root / "cache").string();
  const std::string state = (root / "state").string();
  const std::string runtime = (root / "run").string();
  // Each variable has its own folder, so a path built from the wrong one, or from HOME, does not
  // match.
  const auto env = lookupIn({{"HOME", (root / "home").string()},
                             {"XDG_CACHE_HOME", cache},
                             {"XDG_STATE_HOME", state},
                             {"XDG_RUNTIME_DIR", runtime}});
  const DocumentedList list = readList();
  const Result<std::string> fitted = fittedPicturePath(env, "/pictures/NAME.jpg");
  // Documented path on the left, the code's path on the right, with the placeholders taken
  // literally. For the spanned-TIME-PID and wallpaper-OUTPUT rows the file name is added here, so
  // only their folder comes from the code. A missing folder becomes "" and fails the comparison
  // below.
  const std::map<std::string, std::string> kWritten = {
      {"$XDG_STATE_HOME/mureval/spanned-desktop", monitorRecordPath(env).value_or("")},
      {"$XDG_CACHE_HOME/mureval/spanned-TIME-PID.jpg",
       spannedCacheFolder(env).value_or("") + "/spanned-TIME-PID.jpg"},
      {"$XDG_CACHE_HOME/mureval/wallpaper-OUTPUT.EXT",
       swayLinkFolder(env).value_or("") + "/wallpaper-OUTPUT.EXT"},
      {"$XDG_CACHE_HOME/mureval/desktop/NAME.png",
       fitted.ok() ? *fitted : fitted.message()},
      {"$XDG_RUNTIME_DIR/mureval/swaybg-OUTPUT",
       swaybgRecordPath(swaybgRecordFolder(env).value_or(""), "OUTPUT")},
  };
  for (const auto& [documented, path] : kWritten) {
    EXPECT_THAT(list.files, Contains(documented));
    std::string expanded = documented;
    // Everything before the first "/": the 15 characters of "$XDG_STATE_HOME", say, which are then
    // replaced by the state folder. A variable other than the cache and state ones is taken as the
    // runtime folder.
    const std::string variable = documented.substr(0, documented.find('/'));
    expanded.replace(0, variable.size(),
                     variable == "$XDG_CACHE_HOME"   ? cache
                     : variable == "$XDG_STATE_HOME" ? state
                                                     : runtime);
    EXPECT_EQ(path, expanded);
  }
  // Removes whatever the path functions may have created; a folder that does not exist is no
  // error.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace mureval
