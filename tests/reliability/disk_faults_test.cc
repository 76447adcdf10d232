// A whole run on real files whose downloads folder changes under it between
// the folder step and the image write. The write then fails by itself: one
// error entry, status 1, nothing written anywhere, no temporary file left,
// and no folder made again behind the run's back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "agent/log_destinations.h"
#include "agent/output/output.h"
#include "agent/run_sequence.h"
#include "platform/linux/linux_platform_services.h"
#include "platform/platform_services_wrapper.h"
#include "shared/setting_keys.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/reliability/reliability_support.h"

namespace mureval {

namespace {

using platform_test::readFile;
using platform_test::TempDir;
using platform_test::writeFile;

constexpr char kWriteError[] =
    "Error writing image file to hard disk, directory does not exist or lacking write "
    "permission.";

// The real platform in a temporary home: one canned image for every fetch,
// the console captured, and `beforeWrite` run just before the atomic write.
class RaceAtWritePlatform : public PlatformServicesWrapper {
 public:
  RaceAtWritePlatform(PlatformServices& real, std::string home)
      : PlatformServicesWrapper(real), home_(std::move(home)) {}

  std::vector<std::string> processArguments() override { return {"/usr/bin/mureval"}; }
  std::vector<std::string> searchPathForDirectories(SearchPathDirectory kind) override {
    return {home_ + (kind == SearchPathDirectory::kPictures ? "/Pictures" : "/Library")};
  }
  void writeToStandardOutput(std::string_view bytes) override { standardOutput += bytes; }
  void writeToStandardError(std::string_view bytes) override { standardError += bytes; }
  Fetched fetchURL(const std::optional<std::string>&) override {
    return {Bytes{0xFF, 0xD8, 0xFF, 0xE0}, 200};
  }
  Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                    TransferObserver&) override {
    return fetchURL(url);
  }
  StagedWrite stageFileWrite(const std::string& path, const Bytes& bytes) override {
    if (beforeWrite) beforeWrite();
    return PlatformServicesWrapper::stageFileWrite(path, bytes);
  }

  std::function<void()> beforeWrite;
  std::string standardOutput;
  std::string standardError;

 private:
  std::string home_;
};

// Every path under `root`, folders with a trailing "/".
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.insert(entry.path().string() + (entry.is_directory() ? "/" : ""));
  }
  return paths;
}

TEST(DiskFaultsTest, FolderChangedBeforeTheWriteFailsTheWriteOnly) {
  const struct {
    const char* name;
    std::function<void(const std::string& folder)> change;
    bool folderIsAFileAfterwards;
  } kCases[] = {
      {"folder removed", [](const std::string& folder) { std::filesystem::remove(folder); },
       false},
      {"folder replaced by a file",
       [](const std::string& folder) {
         std::filesystem::remove(folder);
         writeFile(folder, "a file where the folder was");
       },
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    logFileName.clear();
    errorLogFileName.clear();
    const TempDir home;
    const std::string folder = home / "Pictures/Mureval";
    LinuxPlatformServices real(home / "prefs.plist", HttpLimits{});
    ASSERT_TRUE(real.setPreferenceValue(kWallpaperSource, PropertyValue("Other ...")).ok());
    ASSERT_TRUE(real.setPreferenceValue(kWallpaperSourceCustomURL,
                                        PropertyValue("http://127.0.0.1:9/wall"))
                    .ok());
    ASSERT_TRUE(real.setPreferenceValue(kRetryCount, PropertyValue(0)).ok());
    RaceAtWritePlatform platform(real, home.path());
    bool folderWasMade = false;
    platform.beforeWrite = [&] {
      struct stat st{};
      folderWasMade = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      c.change(folder);
    };
    const auto before = tree(home.path());

    EXPECT_EQ(runMureval(platform), 1);

    EXPECT_TRUE(folderWasMade) << "the run reached its write without the folder";
    EXPECT_EQ(platform.standardOutput, "");
    // One entry: a line feed, the 23-character stamp in brackets, the message.
    const std::string& entry = platform.standardError;
    EXPECT_EQ(entry.substr(0, 2), "\n[");
    EXPECT_EQ(entry.substr(std::min<std::size_t>(25, entry.size())),
              std::string("] ") + kWriteError + "\n");
    // Only what the change itself made: the Pictures folder the run created
    // stays, and at the folder path there is nothing or the blocking file.
    std::set<std::string> want = before;
    want.insert(home / "Pictures/");
    if (c.folderIsAFileAfterwards) want.insert(folder);
    EXPECT_EQ(tree(home.path()), want);
    if (c.folderIsAFileAfterwards) {
      EXPECT_EQ(readFile(folder), "a file where the folder was");
    }
  }
}

// The clean-up looks at an entry, then removes it. An entry swapped for a
// folder in between (a file made a folder of the same name) must survive
// whole: the removal takes one file or link, never a tree.
class SwapBeforeRemovePlatform : public PlatformServicesWrapper {
 public:
  using PlatformServicesWrapper::PlatformServicesWrapper;
  Status removeItemAtPath(const std::string& path) override {
    if (path.ends_with("/swapped.jpg")) {
      std::filesystem::remove(path);
      std::filesystem::create_directory(path);
      writeFile(path + "/inside.jpg", "kept");
    }
    const Status status = PlatformServicesWrapper::removeItemAtPath(path);
    removals.push_back(path + (status.ok() ? ": removed" : ": kept"));
    return status;
  }
  std::vector<std::string> removals;
};

TEST(DiskFaultsTest, CleanUpNeverRemovesAFolderSwappedInForAFile) {
  const TempDir home;
  const std::string folder = home / "walls";
  std::filesystem::create_directory(folder);
  writeFile(folder + "/old.jpg", "x");
  writeFile(folder + "/swapped.jpg", "x");
  LinuxPlatformServices real(home / "prefs.plist", HttpLimits{});
  SwapBeforeRemovePlatform platform(real);

  deleteOldWallpapers(platform, folder);

  std::sort(platform.removals.begin(), platform.removals.end());
  EXPECT_EQ(platform.removals, (std::vector<std::string>{folder + "/old.jpg: removed",
                                                         folder + "/swapped.jpg: kept"}));
  EXPECT_EQ(tree(folder), (std::set<std::string>{folder + "/swapped.jpg/",
                                                 folder + "/swapped.jpg/inside.jpg"}));
  EXPECT_EQ(readFile(folder + "/swapped.jpg/inside.jpg"), "kept");
}

}  // namespace

}  // namespace mureval
