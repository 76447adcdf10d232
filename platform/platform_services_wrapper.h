#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_services.h"

namespace mureval {

// Forwards every call to another platform, which it does not own and which
// must outlive it. A subclass overrides only what it changes, for instance
// one operation that fails on purpose in a test; a new method of the
// interface costs one forwarding line here.
class PlatformServicesWrapper : public PlatformServices {
 public:
  explicit PlatformServicesWrapper(PlatformServices& target) : target_(target) {}

  // Calls made through this reference bypass whatever a subclass overrides.
  PlatformServices& target() { return target_; }

  // PreferencesStore.
  std::optional<PropertyValue> copyPreferenceValue(const std::string& key) override {
    return target_.copyPreferenceValue(key);
  }
  Status setPreferenceValue(const std::string& key,
                            const std::optional<PropertyValue>& value) override {
    return target_.setPreferenceValue(key, value);
  }

  // LogSink.
  std::chrono::system_clock::time_point now() override { return target_.now(); }
  void writeToStandardOutput(std::string_view bytes) override {
    target_.writeToStandardOutput(bytes);
  }
  void writeToStandardError(std::string_view bytes) override {
    target_.writeToStandardError(bytes);
  }
  Status appendToFile(const std::string& path, std::string_view bytes) override {
    return target_.appendToFile(path, bytes);
  }

  // Process, folders and account.
  std::vector<std::string> processArguments() override { return target_.processArguments(); }
  std::optional<std::string> environmentValue(const std::string& name) override {
    return target_.environmentValue(name);
  }
  bool standardErrorIsTerminal() override { return target_.standardErrorIsTerminal(); }
  std::vector<std::string> searchPathForDirectories(SearchPathDirectory kind) override {
    return target_.searchPathForDirectories(kind);
  }
  std::string userName() override { return target_.userName(); }
  std::string preferencesLocation() override { return target_.preferencesLocation(); }

  // File system.
  bool fileExistsAtPath(const std::string& path) override {
    return target_.fileExistsAtPath(path);
  }
  ItemState itemAtPath(const std::string& path) override { return target_.itemAtPath(path); }
  Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& dir) override {
    return target_.contentsOfDirectoryAtPath(dir);
  }
  Status removeItemAtPath(const std::string& path) override {
    return target_.removeItemAtPath(path);
  }
  Status createDirectoryAtPath(const std::string& path,
                               const FolderAttributes& attributes) override {
    return target_.createDirectoryAtPath(path, attributes);
  }
  Status writeToFileAtomically(const std::string& path, const Bytes& bytes) override {
    return target_.writeToFileAtomically(path, bytes);
  }
  StagedWrite stageFileWrite(const std::string& path, const Bytes& bytes) override {
    return target_.stageFileWrite(path, bytes);
  }

  // HTTP, waits, desktop picture. fetchDocumentURL keeps the interface's
  // default, so a document goes through fetchURL here, and through whatever a
  // subclass puts there.
  Fetched fetchURL(const std::optional<std::string>& url) override {
    return target_.fetchURL(url);
  }
  // Needs its own forwarding line although the interface has a default: that default would call
  // fetchURL and drop the observer, so progress from the target would be lost without any error.
  // It also does not pass through this object's fetchURL, so a subclass that changes fetching must
  // override both.
  Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                    TransferObserver& observer) override {
    return target_.fetchURLReportingProgress(url, observer);
  }
  void sleepForSeconds(double seconds) override { target_.sleepForSeconds(seconds); }
  // Ownership of the service passes through to the caller. The interface lets this call run on
  // another thread beside the others, so an override that touches a subclass's own state must
  // allow for that.
  std::unique_ptr<DesktopPictureService> desktopPictureService() override {
    return target_.desktopPictureService();
  }

 private:
  // Being a reference, it is bound once at construction and cannot be null or changed later, which
  // also leaves the class without assignment.
  PlatformServices& target_;
};

}  // namespace mureval
