#include "agent/run_sequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "shared/setting_keys.h"
#include "platform/fake/fake_platform_services.h"
#include "platform/platform_services_wrapper.h"
#include "tests/agent/log_destinations_reset.h"
#include "tests/shared/test_clock.h"

namespace mureval {

namespace {

using Paths = std::vector<std::string>;

// Log stamp for the moment testClock() gives. The same moment appears as 20240305_130509 in the
// file names below, without the milliseconds. The newline belongs to the front of the entry.
constexpr char kStamp[] = "\n[2024-03-05 13:05:09.123] ";
constexpr char kFolder[] = "/home/ann/Pictures/Mureval";
// The .jpg comes from the bytes of kJpeg and not from the address: a run with an empty custom URL
// stores under this same name.
constexpr char kCustomFile[] = "/home/ann/Pictures/Mureval/custom_image20240305_130509.jpg";
constexpr char kBingFile[] = "/home/ann/Pictures/Mureval/bing_daily20240305_130509.jpg";
constexpr char kStdoutLog[] = "/home/ann/Library/Logs/mureval/mureval.stdout.log";
constexpr char kStderrLog[] = "/home/ann/Library/Logs/mureval/mureval.stderr.log";
constexpr char kBingDocumentUrl[] =
    "https://www.bing.com/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US";

// The leading 0xFF is what makes the stored file a .jpg.
const Bytes kJpeg{0xFF, 0xD8, 0xFF, 0xE0};

Fetched body(Bytes bytes) { return FakePlatformServices::body(std::move(bytes)); }
// Lets a test queue a JSON document as text; it is passed on byte for byte.
Fetched body(std::string_view text) { return body(Bytes(text.begin(), text.end())); }

// The success entry as the console shows it, with the final newline that a log file does not get.
std::string customSuccess() {
  return std::string(kStamp) + "Downloaded and updated wallpaper (Other ...): " + kCustomFile +
         "\n";
}

// A user with a Library, an existing log folder and an existing Pictures folder. The folder
// Mureval inside Pictures is left out, so a plain run has to create it. Tests that assign a new
// fake to platform_ lose this set-up and must repeat the parts they need.
class RunMurevalTest : public ConsoleLogsTest {
 protected:
  RunMurevalTest() {
    // A fixed clock makes the stamps and the time in the file names predictable.
    platform_.clock = testClock();
    platform_.stateFolders = {"/home/ann/Library"};
    platform_.picturesFolders = {"/home/ann/Pictures"};
    // Has to be made here, because a run does not create the log folder itself.
    platform_.addFolder("/home/ann/Library/Logs/mureval");
    platform_.addFolder("/home/ann/Pictures");
  }

  // The custom source fetches no document, so the only fetch is the image.
  void useCustomSource(const std::string& url = "http://127.0.0.1/wall.jpg") {
    // The stored text both selects the custom source and shows up in the log entries.
    platform_.preferences[kWallpaperSource] = PropertyValue("Other ...");
    platform_.preferences[kWallpaperSourceCustomURL] = PropertyValue(url);
  }
  // Zero repeats means one attempt. With the setting left out, a download without an answer is
  // repeated ten times.
  void noRetries() { platform_.preferences[kRetryCount] = PropertyValue(0); }

  std::string fileText(const std::string& path) const {
    const auto bytes = platform_.fileBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
  }

  FakePlatformServices platform_;
};

// Every way a run can end: the exit status is 1 exactly when the one error
// entry was written, and no run writes more than one entry.
TEST_F(RunMurevalTest, ExitStatusFollowsTheOutcome) {
  const std::string writeError =
      "Error writing image file to hard disk, directory does not exist or lacking write "
      "permission.";
  const struct {
    const char* name;
    std::function<void(FakePlatformServices&)> setUp;
    int wantStatus;
    std::string wantOut, wantErr;
  } kCases[] = {
      {"success", [](FakePlatformServices& p) { p.responses = {body(kJpeg)}; }, 0,
       customSuccess(), ""},
      {"image download yields no data", [](FakePlatformServices&) {}, 0, "", ""},
      {"folder cannot be created",
       [](FakePlatformServices& p) {
         p.responses = {body(kJpeg)};
         p.unwritableFolders = {"/home/ann/Pictures"};
       },
       1, "",
       std::string(kStamp) +
           "Error when attempting to create (non-existant) downloads directory: " + kFolder +
           "\n"},
      {"image file cannot be written",
       [](FakePlatformServices& p) {
         p.responses = {body(kJpeg)};
         p.failingWrites = {kCustomFile};
       },
       1, "", std::string(kStamp) + writeError + "\n"},
      {"plain file at the folder path",
       [](FakePlatformServices& p) {
         p.responses = {body(kJpeg)};
         // A plain file counts as present when the folder is checked, so the run gets past that
         // step and fails at the write, with the write's message.
         p.addFile(kFolder, {1});
       },
       1, "", std::string(kStamp) + writeError + "\n"},
      {"desktop picture fails",
       [](FakePlatformServices& p) {
         p.responses = {body(kJpeg)};
         // By this point the image is stored, so the entry names the finished file.
         p.desktopStatus = Status::Error("no desktop");
       },
       1, "", std::string(kStamp) + "Error setting wallpaper (Other ...) to " + kCustomFile + "\n"},
      {"source fails",
       [](FakePlatformServices& p) {
         // No response is queued, so the source's own document cannot be fetched and the image is
         // not reached.
         p.preferences[kWallpaperSource] = PropertyValue("Bing Daily Image");
       },
       1, "", std::string(kStamp) + "Error: could not download Bing JSON with Daily Image URL.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Assigning to platform_ rather than making a local fake lets useCustomSource and noRetries
    // act on the same object as p.
    FakePlatformServices& p = platform_ = FakePlatformServices();
    p.clock = testClock();
    p.picturesFolders = {"/home/ann/Pictures"};
    p.addFolder("/home/ann/Pictures");
    useCustomSource();
    noRetries();
    // Runs last so that a case can override the common settings, as the failing source does with
    // the custom one.
    c.setUp(p);
    EXPECT_EQ(runMureval(p), c.wantStatus);
    EXPECT_EQ(p.standardOutput, c.wantOut);
    EXPECT_EQ(p.standardError, c.wantErr);
  }
}

// The word must match exactly, in lower case, and may stand anywhere after the first argument. The
// first is the start path and does not count, even when it reads "filelog". An empty argument list
// is allowed and means console logs.
TEST_F(RunMurevalTest, FilelogWordSendsBothLogsToFiles) {
  const struct {
    const char* name;
    Paths arguments;
    bool wantFiles;
  } kCases[] = {
      {"no word", {"/usr/bin/mureval"}, false},
      {"filelog", {"/usr/bin/mureval", "filelog"}, true},
      {"words around it", {"/usr/bin/mureval", "-v", "filelog", "now"}, true},
      {"twice", {"/usr/bin/mureval", "filelog", "filelog"}, true},
      {"capitals", {"/usr/bin/mureval", "FILELOG"}, false},
      {"dashes", {"/usr/bin/mureval", "--filelog"}, false},
      {"more characters", {"/usr/bin/mureval", "filelogs"}, false},
      {"blank", {"/usr/bin/mureval", " filelog"}, false},
      {"start path alone", {"filelog"}, false},
      {"no arguments at all", {}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // File names left from the case before would send this case's entries to a file. The two inner
    // runs share the same arguments, so clearing once per case is enough.
    logFileName.clear();
    errorLogFileName.clear();
    for (const bool fail : {false, true}) {
      SCOPED_TRACE(fail ? "error entry" : "success entry");
      FakePlatformServices& p = platform_ = FakePlatformServices();
      p.clock = testClock();
      p.stateFolders = {"/home/ann/Library"};
      p.picturesFolders = {"/home/ann/Pictures"};
      // Needed in the file cases, since an entry for a folder that does not exist is lost.
      p.addFolder("/home/ann/Library/Logs/mureval");
      p.arguments = c.arguments;
      useCustomSource();
      p.responses = {body(kJpeg)};
      if (fail) p.desktopStatus = Status::Error("x");
      const std::string entry =
          fail ? std::string(kStamp) + "Error setting wallpaper (Other ...) to " + kCustomFile
               : customSuccess().substr(0, customSuccess().size() - 1);
      EXPECT_EQ(runMureval(p), fail ? 1 : 0);
      EXPECT_EQ(logFileName, c.wantFiles ? kStdoutLog : "");
      EXPECT_EQ(errorLogFileName, c.wantFiles ? kStderrLog : "");
      const std::string& stream = fail ? p.standardError : p.standardOutput;
      EXPECT_EQ(stream, c.wantFiles ? "" : entry + "\n");
      // Together with the line above this shows that the other stream stayed empty.
      EXPECT_EQ(p.standardOutput + p.standardError, c.wantFiles ? "" : entry + "\n");
      const char* log = fail ? kStderrLog : kStdoutLog;
      const char* otherLog = fail ? kStdoutLog : kStderrLog;
      EXPECT_EQ(fileText(log), c.wantFiles ? entry : "<none>");
      // The log for the other outcome is not created at all, not even as an empty file.
      EXPECT_EQ(fileText(otherLog), "<none>");
    }
  }
}

// Progress lines come before the run's entry only at a terminal with the logs
// on the console; every other way the bytes are exactly the one entry.
TEST_F(RunMurevalTest, TerminalProgressOnlyWithATerminalAndConsoleLogs) {
  const std::string entry =
      std::string(kStamp) + "Error: could not download Bing JSON with Daily Image URL.";
  // Two repeats are enough to show both kinds: the first follows at once, the second after the
  // interval of 30 s. The last line speaks of one more wait, which comes before giving up.
  const std::string progress =
      std::string("mureval: cannot fetch ") + kBingDocumentUrl +
      ": no response; trying again now, repeat 1 of 2\n"
      "mureval: repeat 1 of 2 failed: no response; trying again in 30 s, repeat 2 of 2\n"
      "mureval: repeat 2 of 2 failed: no response; giving up after a wait of 30 s\n";
  const struct {
    bool terminal, fileLogs;
    std::string wantErr, wantErrorLog;
  } kCases[] = {
      {false, false, entry + "\n", "<none>"},
      {false, true, "", entry},
      {true, true, "", entry},
      {true, false, progress + entry + "\n", "<none>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "terminal " << c.terminal << ", filelog " << c.fileLogs);
    logFileName.clear();
    errorLogFileName.clear();
    FakePlatformServices& p = platform_ = FakePlatformServices();
    p.clock = testClock();
    p.stateFolders = {"/home/ann/Library"};
    p.addFolder("/home/ann/Library/Logs/mureval");
    p.standardErrorTerminal = c.terminal;
    // Appended behind the fake's default arguments, so that it is not taken for the start path.
    if (c.fileLogs) p.arguments.push_back("filelog");
    p.preferences[kRetryCount] = PropertyValue(2);
    EXPECT_EQ(runMureval(p), 1);
    EXPECT_EQ(p.standardError, c.wantErr);
    EXPECT_EQ(p.standardOutput, "");
    EXPECT_EQ(fileText(kStderrLog), c.wantErrorLog);
    // F is a fetch and S a sleep: first try, repeat 1 at once, sleep, repeat 2, sleep, give up.
    // The schedule is the same in each case, whether or not progress is shown.
    EXPECT_EQ(p.fetchesAndSleeps, "FFSFS");
  }
}

// The folder Logs/mureval is never made: with it missing the entry is lost
// and the run's outcome stays as it is.
TEST_F(RunMurevalTest, MissingLogFolderLosesTheEntryOnly) {
  // A new fake drops the log folder that the fixture had made.
  platform_ = FakePlatformServices();
  platform_.stateFolders = {"/home/ann/Library"};
  platform_.picturesFolders = {"/home/ann/Pictures"};
  platform_.arguments = {"/usr/bin/mureval", "filelog"};
  useCustomSource();
  platform_.responses = {body(kJpeg)};
  EXPECT_EQ(runMureval(platform_), 0);
  EXPECT_FALSE(platform_.folderExists("/home/ann/Library/Logs"));
  // The lost entry does not fall back to the console, and the exit status above is still 0.
  EXPECT_EQ(platform_.standardOutput + platform_.standardError, "");
  EXPECT_EQ(platform_.desktopCalls.size(), 1u);
}

// The desktop step starts beside the write with the downloaded bytes and the
// last screen, and the one service sets the stored file on that screen.
TEST_F(RunMurevalTest, ReadiesTheDownloadedPictureForTheScreenItSets) {
  // The wanted screen is last in the list and differs from the first in name, offset and size, so
  // the comparisons below can tell them apart.
  const Screen second{"HDMI-1", 2560, 0, 1920, 1080};
  platform_.screenList = {Screen{"DP-1", 0, 0, 2560, 1440}, second};
  useCustomSource();
  platform_.responses = {body(kJpeg)};
  EXPECT_EQ(runMureval(platform_), 0);
  // One service does both the preparing and the setting. Making a second for the later step would
  // break the link between them, and would be counted here.
  EXPECT_EQ(platform_.desktopServicesMade, 1);
  ASSERT_EQ(platform_.desktopPreparations.size(), 1u);
  // Preparation gets the downloaded bytes from memory, so it need not wait for the file.
  EXPECT_EQ(platform_.desktopPreparations[0].data, kJpeg);
  EXPECT_EQ(platform_.desktopPreparations[0].screen, second);
  ASSERT_EQ(platform_.desktopCalls.size(), 1u);
  EXPECT_EQ(platform_.desktopCalls[0].screen, second);
  EXPECT_EQ(platform_.desktopCalls[0].url.path, kCustomFile);
  EXPECT_EQ(platform_.fileBytes(kCustomFile), kJpeg);
}

// The fake, with a body that comes in two parts: the second only once the
// desktop's backend has been chosen (or after a generous wait).
class SlowBodyPlatform final : public PlatformServicesWrapper {
 public:
  using PlatformServicesWrapper::PlatformServicesWrapper;

  // Reports half of the four bytes, then holds the download until the desktop service has been
  // made. A run that chose the desktop only after the download would sit out the whole wait here.
  Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                    TransferObserver& observer) override {
    // Called before the lock is taken, so an observer that makes the service right inside this
    // call does not block on the mutex.
    observer.transferAdvanced(2, 4);
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value: true once the service exists, false when ten seconds
    // pass without it. The time limit turns a missed overlap into a failed expectation instead of
    // a test that hangs.
    chosenWhileArriving =
        chosen_.wait_for(lock, std::chrono::seconds(10), [this] { return serviceMade_; });
    // Released before the next report, so the observer is not called with the lock held.
    lock.unlock();
    observer.transferAdvanced(4, 4);
    // The body itself still comes from the wrapped fake's queue.
    return target().fetchURL(url);
  }
  std::unique_ptr<DesktopPictureService> desktopPictureService() override {
    // Made before the flag is set, so the waiting download goes on only when the service really
    // exists.
    std::unique_ptr<DesktopPictureService> service = target().desktopPictureService();
    // The flag changes under the mutex that the waiter uses; otherwise the wake-up could slip in
    // between its check and its sleep.
    const std::lock_guard lock(mutex_);
    serviceMade_ = true;
    chosen_.notify_all();
    return service;
  }

  // Written by the fetch, and read by the test only after the run has returned.
  bool chosenWhileArriving = false;

 private:
  std::mutex mutex_;
  std::condition_variable chosen_;
  bool serviceMade_ = false;
};

// The backend is chosen and its screens read while the rest of the body is
// still to come, not after the download.
TEST_F(RunMurevalTest, TheDesktopIsChosenWhileTheBodyArrives) {
  useCustomSource();
  platform_.responses = {body(kJpeg)};
  // Wraps the fixture's fake, so the calls passed on are still recorded in platform_ and can be
  // checked there.
  SlowBodyPlatform slow(platform_);
  EXPECT_EQ(runMureval(slow), 0);
  EXPECT_TRUE(slow.chosenWhileArriving);
  EXPECT_EQ(platform_.desktopServicesMade, 1);
  ASSERT_EQ(platform_.desktopCalls.size(), 1u);
  EXPECT_EQ(platform_.desktopCalls[0].url.path, kCustomFile);
}

TEST_F(RunMurevalTest, ReadsTheEightSettingsOnceInOrderAndWritesNone) {
  // These three settings are stored with values that would matter if a run looked at them. It does
  // not: the run still downloads although kEnabled is false and the interval is "never".
  platform_.preferences[kEnabled] = PropertyValue(false);
  platform_.preferences[kSaveLogs] = PropertyValue(true);
  platform_.preferences[kDownloadInterval] = PropertyValue("never");
  useCustomSource();
  platform_.responses = {body(kJpeg)};
  EXPECT_EQ(runMureval(platform_), 0);
  // An exact list, so a second read of a setting or a change of order fails. The subreddit is read
  // although the custom source has no use for it.
  EXPECT_EQ(platform_.preferenceReads,
            (Paths{kWallpaperSource, kWallpaperSourceCustomURL, kWallpaperSourceCustomSubreddit,
                   kDownloadsDirectory, kRetryWhenNetworkDown, kRetryInterval, kRetryCount,
                   kDeleteOldWallpapers}));
  EXPECT_TRUE(platform_.preferenceWrites.empty());
  // The entry is on the console although kSaveLogs is true; only the argument "filelog" moves the
  // logs to files.
  EXPECT_EQ(platform_.standardOutput, customSuccess());
}

// An empty domain: Bing, the folder Mureval in Pictures (made 0744 for the
// user), no clean-up, and up to 10 repeats 30 seconds apart.
TEST_F(RunMurevalTest, EmptyDomainUsesTheDefaults) {
  platform_.responses = {body(R"({"images":[{"url":"/th?id=OHR.Day.jpg"}]})"), body(kJpeg)};
  EXPECT_EQ(runMureval(platform_), 0);
  EXPECT_EQ(platform_.fetchedUrls, (std::vector<std::optional<std::string>>{
                                       kBingDocumentUrl, "http://www.bing.com/th?id=OHR.Day.jpg"}));
  EXPECT_EQ(platform_.fileBytes(kBingFile), kJpeg);
  // Pictures exists already, so only the folder Mureval inside it is made.
  ASSERT_EQ(platform_.createdFolders.size(), 1u);
  EXPECT_EQ(platform_.createdFolders[0].path, kFolder);
  EXPECT_EQ(platform_.createdFolders[0].attributes.posixPermissions, 0744u);
  EXPECT_EQ(platform_.createdFolders[0].attributes.ownerAccountName, "ann");
  // No listing means that the clean-up did not run.
  EXPECT_TRUE(platform_.listedFolders.empty());
  EXPECT_EQ(platform_.standardOutput,
            std::string(kStamp) + "Downloaded and updated wallpaper (Bing Daily Image): " +
                kBingFile + "\n");

  FakePlatformServices& p = platform_ = FakePlatformServices();
  // Only the document is queued, so each attempt to fetch the image finds nothing.
  p.responses = {body(R"({"images":[{"url":"/th?id=OHR.Day.jpg"}]})")};
  EXPECT_EQ(runMureval(p), 0);
  // One fetch for the document, then the first try for the image and its ten repeats.
  EXPECT_EQ(p.fetchedUrls.size(), 1u + 11u);
  // Ten sleeps for ten repeats: nine between the repeats and one after the last. The first repeat
  // follows the failed try at once.
  EXPECT_EQ(p.sleptSeconds, std::vector<double>(10, 30));
}

// No data: a quiet end with status 0 that touches nothing, not even with the
// clean-up switched on.
TEST_F(RunMurevalTest, NoImageDataEndsQuietlyTouchingNothing) {
  platform_.addFile("/home/ann/Pictures/Mureval/old.jpg", kJpeg);
  platform_.preferences[kDeleteOldWallpapers] = PropertyValue(true);
  // Names a folder that does not exist, so a run that went on to the folder step would show up in
  // createdFolders.
  platform_.preferences[kDownloadsDirectory] = PropertyValue("/home/ann/Pictures/Missing");
  useCustomSource();
  noRetries();
  EXPECT_EQ(runMureval(platform_), 0);
  EXPECT_EQ(platform_.standardOutput + platform_.standardError, "");
  EXPECT_TRUE(platform_.listedFolders.empty());
  EXPECT_TRUE(platform_.removedPaths.empty());
  EXPECT_TRUE(platform_.createdFolders.empty());
  EXPECT_TRUE(platform_.writtenPaths.empty());
  // With no image arriving, the desktop is not even chosen, although that step starts early in a
  // run that gets one.
  EXPECT_EQ(platform_.desktopServicesMade, 0);
}

// The new file is written before the old wallpapers go, so a write that
// fails leaves them; only a write that fails for lack of space has them go
// first and is tried once more. The picture readied beside the write is
// never shown when the file is not stored.
TEST_F(RunMurevalTest, OldWallpapersGoOnlyForAFileThatCanBeStored) {
  const std::string old = std::string(kFolder) + "/old.jpg";
  const Bytes oldBytes(100, 0xFF);
  const std::string writeError =
      "Error writing image file to hard disk, directory does not exist or lacking write "
      "permission.";
  const struct {
    const char* name;
    std::function<void(FakePlatformServices&)> setUp;
    int wantStatus;
    bool wantOldKept;
    bool wantStored;
  } kCases[] = {
      {"write refused", [](FakePlatformServices& p) { p.failingWrites = {kCustomFile}; }, 1,
       true, false},
      {"name longer than the file system takes",
       [](FakePlatformServices& p) { p.longestName = 20; }, 1, true, false},
      {"room beside the old ones",
       [](FakePlatformServices& p) { p.capacityBytes = 100 + kJpeg.size(); }, 0, false, true},
      // 100 old bytes already there; the new four fit only once they are gone.
      {"room only after the clean-up",
       [](FakePlatformServices& p) { p.capacityBytes = 102; }, 0, false, true},
      {"full whatever goes", [](FakePlatformServices& p) { p.diskFull = true; }, 1, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices& p = platform_ = FakePlatformServices();
    p.clock = testClock();
    p.picturesFolders = {"/home/ann/Pictures"};
    p.addFile(old, oldBytes);
    p.addFile(std::string(kFolder) + "/keep.tiff", {});
    p.preferences[kDeleteOldWallpapers] = PropertyValue(true);
    useCustomSource();
    p.responses = {body(kJpeg)};
    c.setUp(p);
    EXPECT_EQ(runMureval(p), c.wantStatus);
    EXPECT_EQ(p.fileBytes(old).has_value(), c.wantOldKept);
    EXPECT_EQ(p.fileBytes(kCustomFile).has_value(), c.wantStored);
    EXPECT_TRUE(p.fileBytes(std::string(kFolder) + "/keep.tiff").has_value());
    EXPECT_EQ(p.desktopPreparations.size(), 1u);
    EXPECT_EQ(p.desktopCalls.size(), c.wantStored ? 1u : 0u);
    EXPECT_EQ(p.standardOutput, c.wantStored ? customSuccess() : "");
    EXPECT_EQ(p.standardError, c.wantStored ? "" : std::string(kStamp) + writeError + "\n");
  }
}

// The fake, noting at each removal whether the new file is in place yet.
class RemovalOrderPlatform final : public PlatformServicesWrapper {
 public:
  using PlatformServicesWrapper::PlatformServicesWrapper;
  Status removeItemAtPath(const std::string& path) override {
    newFileThereAtRemoval.push_back(target().fileExistsAtPath(kCustomFile));
    return target().removeItemAtPath(path);
  }
  std::vector<bool> newFileThereAtRemoval;
};

// What can be seen in the folder keeps its order: the old files go, then the
// new one appears.
TEST_F(RunMurevalTest, TheNewFileAppearsAfterTheOldOnesAreGone) {
  platform_.addFile(std::string(kFolder) + "/a.jpg", kJpeg);
  platform_.addFile(std::string(kFolder) + "/b.png", kJpeg);
  platform_.preferences[kDeleteOldWallpapers] = PropertyValue(true);
  useCustomSource();
  platform_.responses = {body(kJpeg)};
  RemovalOrderPlatform ordered(platform_);
  EXPECT_EQ(runMureval(ordered), 0);
  EXPECT_EQ(ordered.newFileThereAtRemoval, (std::vector<bool>{false, false}));
  EXPECT_EQ(platform_.filePaths(), Paths{kCustomFile});
  EXPECT_EQ(platform_.committedPaths, Paths{kCustomFile});
}

// Bytes the desktop cannot show as a picture (a portal's page, an empty
// body, a text whose first letter names an extension) end the run with the
// desktop step's entry for the path the file would have had, before anything
// on disk changes: no clean-up, no folder, no file (one written unseen into
// an existing folder meanwhile is dropped).
TEST_F(RunMurevalTest, ABodyThatIsNoPictureChangesNothingOnDisk) {
  const std::string missing = "/home/ann/Pictures/New";
  const struct {
    const char* name;
    std::string folder;  // kFolder holds an old wallpaper; `missing` does not exist
    std::string body;
    std::string wantPath;
  } kCases[] = {
      {"html", kFolder, "<html>Sign in</html>",
       std::string(kFolder) + "/custom_image20240305_130509"},
      {"empty", missing, "", missing + "/custom_image20240305_130509"},
      {"text starting with G", kFolder, "Gateway timeout",
       std::string(kFolder) + "/custom_image20240305_130509.gif"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices& p = platform_ = FakePlatformServices();
    p.clock = testClock();
    p.addFile(std::string(kFolder) + "/old.jpg", kJpeg);
    const std::string folder = c.folder;
    p.preferences[kDeleteOldWallpapers] = PropertyValue(true);
    p.preferences[kDownloadsDirectory] = PropertyValue(folder);
    p.desktopPreparation = Status::Error("not a picture");
    useCustomSource();
    p.responses = {body(c.body)};
    EXPECT_EQ(runMureval(p), 1);
    EXPECT_EQ(p.standardError,
              std::string(kStamp) + "Error setting wallpaper (Other ...) to " + c.wantPath + "\n");
    EXPECT_EQ(p.standardOutput, "");
    EXPECT_EQ(p.desktopPreparations.size(), 1u);
    EXPECT_TRUE(p.listedFolders.empty());
    EXPECT_TRUE(p.removedPaths.empty());
    EXPECT_TRUE(p.createdFolders.empty());
    // Written unseen beside the check at most, never put in place.
    EXPECT_EQ(p.writtenPaths, c.folder == missing ? Paths{} : Paths{c.wantPath});
    EXPECT_TRUE(p.committedPaths.empty());
    EXPECT_TRUE(p.desktopCalls.empty());
    EXPECT_EQ(p.filePaths(), Paths{std::string(kFolder) + "/old.jpg"});
  }
}

// A desktop whose making blocks until released, and that tells when the
// helper has dropped it. Shared, so that it outlives the run that left it.
struct BlockedDesktop {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  bool dropped = false;
};

class DroppedDesktop final : public DesktopPictureService {
 public:
  explicit DroppedDesktop(std::shared_ptr<BlockedDesktop> state) : state_(std::move(state)) {}
  ~DroppedDesktop() override {
    const std::lock_guard lock(state_->mutex);
    state_->dropped = true;
    state_->changed.notify_all();
  }
  std::vector<Screen> screens() override { return {}; }
  Status setDesktopImageURL(const FileURL&, const std::optional<Screen>&,
                            const DesktopImageOptions&) override {
    return Status::Error("not for this test");
  }

 private:
  std::shared_ptr<BlockedDesktop> state_;
};

// The fake, whose body starts and then breaks, and whose desktop takes long
// to load.
class BrokenBodyPlatform final : public PlatformServicesWrapper {
 public:
  BrokenBodyPlatform(PlatformServices& target, std::shared_ptr<BlockedDesktop> state)
      : PlatformServicesWrapper(target), state_(std::move(state)) {}
  Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                    TransferObserver& observer) override {
    observer.transferAdvanced(100, 1000);
    static_cast<void>(url);
    return FakePlatformServices::noData("connection reset");
  }
  std::unique_ptr<DesktopPictureService> desktopPictureService() override {
    std::shared_ptr<BlockedDesktop> state = state_;
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->released; });
    return std::make_unique<DroppedDesktop>(state);
  }

 private:
  std::shared_ptr<BlockedDesktop> state_;
};

// A download that breaks after its body started ends at once, quietly: the
// helper that began loading the desktop is not waited for, and drops what
// it made once it is done.
TEST_F(RunMurevalTest, ABrokenDownloadDoesNotWaitForTheDesktop) {
  useCustomSource();
  noRetries();
  auto state = std::make_shared<BlockedDesktop>();
  BrokenBodyPlatform broken(platform_, state);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runMureval(broken), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(platform_.standardOutput + platform_.standardError, "");
  std::unique_lock lock(state->mutex);
  state->released = true;
  state->changed.notify_all();
  EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return state->dropped; }));
}

TEST_F(RunMurevalTest, DeleteOldWallpapersSwitch) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "on" : "off");
    FakePlatformServices& p = platform_ = FakePlatformServices();
    p.clock = testClock();
    p.picturesFolders = {"/home/ann/Pictures"};
    // Also makes the folder exist, so there is something to list and nothing to create.
    p.addFile("/home/ann/Pictures/Mureval/old.jpg", kJpeg);
    p.preferences[kDeleteOldWallpapers] = PropertyValue(enabled);
    useCustomSource();
    p.responses = {body(kJpeg)};
    EXPECT_EQ(runMureval(p), 0);
    // Exactly one listing when the switch is on and none when it is off.
    EXPECT_EQ(p.listedFolders, enabled ? Paths{kFolder} : Paths{});
    EXPECT_EQ(p.fileBytes("/home/ann/Pictures/Mureval/old.jpg").has_value(), !enabled);
    EXPECT_EQ(p.fileBytes(kCustomFile), kJpeg);  // the new file is never cleaned up
    EXPECT_EQ(p.desktopServicesMade, 1);
  }
}

// A failing source ends the run before anything else happens.
TEST_F(RunMurevalTest, FailingSourceSkipsEverythingElse) {
  platform_.addFile("/home/ann/Pictures/Mureval/old.jpg", kJpeg);
  // Clean-up is switched on and the folder is a new one, so that any step after the source would
  // leave a trace in the checks below.
  platform_.preferences[kDeleteOldWallpapers] = PropertyValue(true);
  platform_.preferences[kDownloadsDirectory] = PropertyValue("/home/ann/Pictures/New");
  // This body arrives but cannot be parsed. Only downloads without an answer are repeated, so one
  // fetch is made although the default of ten repeats applies.
  platform_.responses = {body("not json")};
  EXPECT_EQ(runMureval(platform_), 1);
  EXPECT_EQ(platform_.fetchedUrls.size(), 1u);
  EXPECT_TRUE(platform_.listedFolders.empty());
  EXPECT_TRUE(platform_.createdFolders.empty());
  EXPECT_TRUE(platform_.writtenPaths.empty());
  EXPECT_EQ(platform_.desktopServicesMade, 0);
  EXPECT_EQ(platform_.standardError,
            std::string(kStamp) + "Error parsing Bing JSON: empty or melformed data.\n");
}

// A text setting stored as another kind counts as missing: its default applies.
TEST_F(RunMurevalTest, WrongKindTextSettingsFallBackToTheirDefaults) {
  const struct {
    const char* name;
    std::map<std::string, PropertyValue> stored;
    std::optional<std::string> wantFirstFetch;
    std::string wantOut;
  } kCases[] = {
      {"number as source",
       {{kWallpaperSource, PropertyValue(5)}},
       kBingDocumentUrl,
       std::string(kStamp) + "Downloaded and updated wallpaper (Bing Daily Image): " + kBingFile +
           "\n"},
      {"number as custom URL",
       {{kWallpaperSource, PropertyValue("Other ...")},
        {kWallpaperSourceCustomURL, PropertyValue(7)}},
       "",
       customSuccess()},
      {"boolean as subreddit",
       {{kWallpaperSource, PropertyValue("Reddit")},
        {kWallpaperSourceCustomSubreddit, PropertyValue(true)}},
       "http://www.reddit.com/r/wallpapers/top.json?limit=10",
       ""},
      {"number as downloads folder",
       {{kWallpaperSource, PropertyValue("Other ...")}, {kDownloadsDirectory, PropertyValue(42)}},
       "http://127.0.0.1/wall.jpg",
       customSuccess()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices& p = platform_ = FakePlatformServices();
    p.clock = testClock();
    p.picturesFolders = {"/home/ann/Pictures"};
    // Set before the case's own values, which may replace it. The case with a number as downloads
    // folder uses it as it stands.
    p.preferences[kWallpaperSourceCustomURL] = PropertyValue("http://127.0.0.1/wall.jpg");
    p.preferences[kRetryCount] = PropertyValue(0);
    for (const auto& [key, value] : c.stored) p.preferences[key] = value;
    // The Bing document is read by the Bing case; the others take the image.
    if (c.wantFirstFetch == kBingDocumentUrl) {
      // Has to be queued ahead of the image, because responses are handed out in order and not
      // matched to addresses.
      p.responses.push_back(body(R"({"images":[{"url":"/th?id=OHR.Day.jpg"}]})"));
    }
    // The order of the queue also explains the empty custom URL: its fetch still gets this image
    // and the run succeeds. In the Reddit case these bytes arrive in place of the listing, so no
    // success entry follows.
    p.responses.push_back(body(kJpeg));
    runMureval(p);
    // Guards the index on the next line.
    ASSERT_FALSE(p.fetchedUrls.empty());
    EXPECT_EQ(p.fetchedUrls[0], c.wantFirstFetch);
    EXPECT_EQ(p.standardOutput, c.wantOut);
  }
}

// The retry numbers are truncated to integers; a text gives its leading number.
TEST_F(RunMurevalTest, RetrySettingsBecomeIntegers) {
  // No response is queued, so the attempts are the count plus one. A count of 3.7 becomes 3 and
  // gives 4 attempts, with sleeps of 2 s from 2.9. "2 times" counts as 2, true as 1, and bytes as
  // an interval of 0. A negative count means no repeats, and so does kRetryWhenNetworkDown stored
  // as 0, whatever the count says.
  const struct {
    const char* name;
    std::optional<PropertyValue> retry, count, interval;
    size_t wantAttempts;
    std::vector<double> wantSleeps;
  } kCases[] = {
      {"2.9 and 3.7", std::nullopt, PropertyValue(3.7), PropertyValue(2.9), 4, {2, 2, 2}},
      {"texts", std::nullopt, PropertyValue("2 times"), PropertyValue("7"), 3, {7, 7}},
      {"boolean and data", std::nullopt, PropertyValue(true), PropertyValue(Bytes{9}), 2, {0}},
      {"retry off as 0", PropertyValue(0), PropertyValue(5), PropertyValue(1), 1, {}},
      {"negative count", std::nullopt, PropertyValue(-3), PropertyValue(1), 1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices& p = platform_ = FakePlatformServices();
    useCustomSource();
    // An empty optional leaves the setting out of the store, so its default applies.
    if (c.retry) p.preferences[kRetryWhenNetworkDown] = *c.retry;
    if (c.count) p.preferences[kRetryCount] = *c.count;
    if (c.interval) p.preferences[kRetryInterval] = *c.interval;
    // Running out of attempts for the image is not an error, so the status stays 0.
    EXPECT_EQ(runMureval(p), 0);
    EXPECT_EQ(p.fetchedUrls.size(), c.wantAttempts);
    EXPECT_EQ(p.sleptSeconds, c.wantSleeps);
  }
}

// Stored paths are used as they are: an empty folder text fails at creation,
// and a folder text ending in "/" gives "//" in the image path and the entry.
TEST_F(RunMurevalTest, UsesTheFolderTextAsStored) {
  useCustomSource();
  noRetries();
  platform_.preferences[kDownloadsDirectory] = PropertyValue("");
  // The image does arrive; the run fails afterwards, at the folder step.
  platform_.responses = {body(kJpeg)};
  EXPECT_EQ(runMureval(platform_), 1);
  EXPECT_EQ(platform_.standardError,
            std::string(kStamp) +
                "Error when attempting to create (non-existant) downloads directory: \n");

  platform_.standardError.clear();
  // This folder exists, so nothing has to be created, and the path is the text plus "/" plus the
  // name.
  platform_.preferences[kDownloadsDirectory] = PropertyValue("/home/ann/Pictures/");
  // Queued again because the first run used up its image before it failed.
  platform_.responses = {body(kJpeg)};
  EXPECT_EQ(runMureval(platform_), 0);
  EXPECT_EQ(platform_.standardOutput,
            std::string(kStamp) + "Downloaded and updated wallpaper (Other ...): " +
                "/home/ann/Pictures//custom_image20240305_130509.jpg\n");
  // The double slash is not tidied up on the way to the desktop service either.
  EXPECT_EQ(platform_.desktopCalls.back().url.path,
            "/home/ann/Pictures//custom_image20240305_130509.jpg");
}

// Without any Library or Pictures folder the run still ends normally, with
// relative texts in their place.
TEST_F(RunMurevalTest, NoUserFoldersDoesNotCrash) {
  platform_ = FakePlatformServices();
  platform_.clock = testClock();
  // With no folder to put in front, the log names begin at "Logs" and the image folder is just
  // "Mureval".
  platform_.stateFolders = {};
  platform_.picturesFolders = {};
  platform_.arguments = {"/usr/bin/mureval", "filelog"};
  useCustomSource();
  platform_.responses = {body(kJpeg)};
  // The log folder does not exist here, so the entry is lost, but the outcome is still a success.
  EXPECT_EQ(runMureval(platform_), 0);
  EXPECT_EQ(logFileName, "Logs/mureval/mureval.stdout.log");
  EXPECT_EQ(errorLogFileName, "Logs/mureval/mureval.stderr.log");
  // The relative folder was created and used like any other.
  EXPECT_EQ(platform_.fileBytes("Mureval/custom_image20240305_130509.jpg"), kJpeg);
}

}  // namespace

}  // namespace mureval
