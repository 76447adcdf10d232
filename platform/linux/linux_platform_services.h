#pragma once

#include "platform/linux/file_system.h"
#include "platform/linux/http_client.h"
#include "platform/linux/preferences_store.h"
#include "platform/platform_services.h"

namespace mureval {

// The real platform on a freedesktop Linux system. It composes the groups
// that each wrap one library: POSIX files, the property-list preferences
// file, libcurl and the desktop backends. main creates the only one.
class LinuxPlatformServices final : public PlatformServices {
 public:
  LinuxPlatformServices();
  // For tests: another preferences file and other HTTP limits.
  LinuxPlatformServices(std::string preferencesPath, HttpLimits httpLimits);

  // PreferencesStore.
  std::optional<PropertyValue> copyPreferenceValue(const std::string& key) override;
  Status setPreferenceValue(const std::string& key,
                            const std::optional<PropertyValue>& value) override;

  // LogSink.
  std::chrono::system_clock::time_point now() override;
  void writeToStandardOutput(std::string_view bytes) override;
  void writeToStandardError(std::string_view bytes) override;
  Status appendToFile(const std::string& path, std::string_view bytes) override;

  // Process.
  std::vector<std::string> processArguments() override;
  std::optional<std::string> environmentValue(const std::string& name) override;
  bool standardErrorIsTerminal() override;

  // Folders and account.
  std::vector<std::string> searchPathForDirectories(SearchPathDirectory kind) override;
  std::string userName() override;
  std::string preferencesLocation() override;

  // File system.
  bool fileExistsAtPath(const std::string& path) override;
  ItemState itemAtPath(const std::string& path) override;
  Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& dir) override;
  Status removeItemAtPath(const std::string& path) override;
  Status createDirectoryAtPath(const std::string& path,
                               const FolderAttributes& attributes) override;
  Status writeToFileAtomically(const std::string& path, const Bytes& bytes) override;
  StagedWrite stageFileWrite(const std::string& path, const Bytes& bytes) override;

  // HTTP.
  Fetched fetchURL(const std::optional<std::string>& url) override;
  Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                    TransferObserver& observer) override;
  Fetched fetchDocumentURL(const std::optional<std::string>& url) override;

  // Waits. Sleeps through signals; waits beyond about 68 years are shortened to that.
  void sleepForSeconds(double seconds) override;

  // Desktop picture.
  std::unique_ptr<DesktopPictureService> desktopPictureService() override;

 private:
  PosixFileSystem files_;
  PlistPreferencesStore preferences_;
  CurlHttpClient http_;
  CurlHttpClient documents_{HttpLimits{.maxBodyBytes = kMaxDocumentBytes}};
};

}  // namespace mureval
