#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform_services.h"

namespace mureval {

// In-memory platform for unit tests: a model of folders and files, a fixed
// clock, canned fetch responses, and logs of what the code under test did.
// Switches make single operations fail the way the real system can. Paths
// resolve as on POSIX ("//" is one "/", a trailing "/" is dropped; relative
// paths start at the working folder "."); the logs keep them as passed.
class FakePlatformServices final : public PlatformServices {
 public:
  FakePlatformServices();

  // Model set-up.
  void addFolder(const std::string& path);  // with every folder above it
  void addFile(const std::string& path, const Bytes& bytes);  // adds its folder too
  [[nodiscard]] std::optional<Bytes> fileBytes(const std::string& path) const;
  [[nodiscard]] bool folderExists(const std::string& path) const;
  [[nodiscard]] std::vector<std::string> filePaths() const;  // sorted, as resolved

  // Switches.
  std::set<std::string> failingWrites;       // atomic writes to these paths fail
  std::set<std::string> unwritableFolders;   // nothing can be made directly inside these
  std::set<std::string> unreadableFolders;   // listing these fails
  std::set<std::string> undeletablePaths;    // removing these fails
  bool diskFull = false;                     // every write and append fails, for lack of space
  // When set, the room for file contents: a write that would make the files
  // and the staged files hold more fails for lack of space; removals free room.
  std::optional<std::size_t> capacityBytes;
  std::size_t longestName = 255;             // longer file names cannot be written
  std::deque<Fetched> responses;             // one per fetch; none left = no data

  // Responses to queue: a body with status 200, or no data and an error.
  static Fetched body(Bytes bytes) { return {std::move(bytes), 200}; }
  static Fetched noData(std::string error, long httpStatus = 0) {
    return {Status::Error(std::move(error)), httpStatus};
  }

  // Inputs.
  std::vector<std::string> arguments{"/usr/bin/mureval"};
  std::map<std::string, std::string> environment;
  std::vector<std::string> stateFolders{"/home/ann/.local/state"};
  std::vector<std::string> picturesFolders{"/home/ann/Pictures"};
  std::string accountName = "ann";
  std::string preferencesPath = "/home/ann/.config/mureval/com.mureval.plist";
  bool standardErrorTerminal = false;
  std::chrono::system_clock::time_point clock{};
  std::map<std::string, PropertyValue> preferences;

  // Desktop.
  std::vector<Screen> screenList{Screen{"only", 0, 0, 1920, 1080}};
  Status desktopStatus = Status::Ok();  // what setDesktopImageURL and show answer
  // What prepare answers: an error as for bytes that are no picture.
  Status desktopPreparation = Status::Ok();
  struct DesktopCall {
    FileURL url;
    std::optional<Screen> screen;
    DesktopImageOptions options;
  };
  std::vector<DesktopCall> desktopCalls;
  // The bytes and screen of each prepare call, in order.
  struct DesktopPreparation {
    Bytes data;
    std::optional<Screen> screen;
  };
  std::vector<DesktopPreparation> desktopPreparations;
  // Counted, like the preparations, on the run's helper thread; read after it ends.
  int desktopServicesMade = 0;

  // Logs.
  std::vector<std::optional<std::string>> fetchedUrls;
  std::vector<double> sleptSeconds;
  std::string fetchesAndSleeps;               // "F" per fetch, "S" per sleep, in call order
  std::vector<std::string> preferenceReads;   // keys, in order
  std::vector<std::string> preferenceWrites;  // keys, in order
  std::vector<std::string> removedPaths;      // also the ones that failed
  std::vector<std::string> writtenPaths;      // atomic and staged writes, also the failing ones
  std::vector<std::string> committedPaths;    // staged files put in place
  struct CreatedFolder {
    std::string path;
    FolderAttributes attributes;
  };
  std::vector<CreatedFolder> createdFolders;  // also the ones made above the target
  std::vector<std::string> listedFolders;
  std::string standardOutput;
  std::string standardError;

  // PreferencesStore.
  std::optional<PropertyValue> copyPreferenceValue(const std::string& key) override;
  Status setPreferenceValue(const std::string& key,
                            const std::optional<PropertyValue>& value) override;

  // LogSink.
  std::chrono::system_clock::time_point now() override { return clock; }
  void writeToStandardOutput(std::string_view bytes) override { standardOutput += bytes; }
  void writeToStandardError(std::string_view bytes) override { standardError += bytes; }
  Status appendToFile(const std::string& path, std::string_view bytes) override;

  // PlatformServices.
  std::vector<std::string> processArguments() override { return arguments; }
  std::optional<std::string> environmentValue(const std::string& name) override;
  bool standardErrorIsTerminal() override { return standardErrorTerminal; }
  std::vector<std::string> searchPathForDirectories(SearchPathDirectory kind) override;
  std::string userName() override { return accountName; }
  std::string preferencesLocation() override { return preferencesPath; }
  bool fileExistsAtPath(const std::string& path) override;
  ItemState itemAtPath(const std::string& path) override;
  Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& dir) override;
  // One file only, as on the real platform: a folder is an error and stays.
  Status removeItemAtPath(const std::string& path) override;
  Status createDirectoryAtPath(const std::string& path,
                               const FolderAttributes& attributes) override;
  Status writeToFileAtomically(const std::string& path, const Bytes& bytes) override;
  StagedWrite stageFileWrite(const std::string& path, const Bytes& bytes) override;
  Fetched fetchURL(const std::optional<std::string>& url) override;
  Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                    TransferObserver& observer) override;
  void sleepForSeconds(double seconds) override {
    sleptSeconds.push_back(seconds);
    fetchesAndSleeps += 'S';
  }
  std::unique_ptr<DesktopPictureService> desktopPictureService() override;

 private:
  static bool isListed(const std::set<std::string>& paths, const std::string& path);
  bool canCreateIn(const std::string& folder) const;
  bool hasRoomFor(std::size_t size) const;
  Status commitStaged(const std::string& path, Bytes bytes);
  friend class FakeStagedFile;

  std::set<std::string> folders_;
  std::map<std::string, Bytes> files_;
  std::size_t stagedBytes_ = 0;  // held by staged files not yet committed or dropped
};

}  // namespace mureval
