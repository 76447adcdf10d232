#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_services.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

// Helpers for the fault tests: a platform that forwards to another one (so a
// test can change one operation of the real platform), and the misbehaving
// server of tests/support/loopback_server.py as a child process.
namespace reliability {

// Forwards every operation to `inner`; subclasses override what they change.
class ForwardingPlatform : public PlatformServices {
 public:
  explicit ForwardingPlatform(PlatformServices& inner) : inner_(inner) {}

  std::optional<PropertyValue> copyPreferenceValue(const std::string& key) override;
  bool setPreferenceValue(const std::string& key,
                          const std::optional<PropertyValue>& value) override;
  std::chrono::system_clock::time_point now() override;
  void writeToStandardOutput(std::string_view bytes) override;
  void writeToStandardError(std::string_view bytes) override;
  bool appendToFile(const std::string& path, std::string_view bytes) override;
  std::vector<std::string> processArguments() override;
  std::optional<std::string> environmentValue(const std::string& name) override;
  std::vector<std::string> searchPathForDirectories(SearchPathDirectory kind) override;
  std::string userName() override;
  bool fileExistsAtPath(const std::string& path) override;
  ItemState itemAtPath(const std::string& path) override;
  std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(
      const std::string& dir) override;
  bool removeItemAtPath(const std::string& path) override;
  std::optional<PlatformError> createDirectoryAtPath(const std::string& path,
                                                     const FolderAttributes& attributes) override;
  bool writeToFileAtomically(const std::string& path, const Bytes& bytes) override;
  FetchResult fetchURL(const std::optional<std::string>& url) override;
  void sleepForSeconds(double seconds) override;
  std::unique_ptr<DesktopPictureService> desktopPictureService() override;

 protected:
  PlatformServices& inner_;
};

// tests/support/loopback_server.py with its misbehaviours, on an ephemeral
// port of 127.0.0.1, killed when destroyed.
// It appends "CONNECT" per connection and "GET <target>" per request to its log.
class FaultServer {
 public:
  // `tls`: a certificate and key file, or empty for plain HTTP.
  FaultServer(const std::string& logPath, const std::vector<std::string>& tls = {});

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const std::string& target) const;
  [[nodiscard]] int connections() const;
  [[nodiscard]] std::vector<std::string> requests() const;  // targets, in order
  void forget() const;  // empties the log

 private:
  std::string logPath_;
  bool tls_;
  std::unique_ptr<platform_test::ChildProcess> process_;
  int port_ = 0;
};

// A self-signed certificate made with openssl: {cert, key} under `folder`.
// `altName` is a subjectAltName such as "IP:127.0.0.1" or "DNS:other.test".
std::vector<std::string> makeCertificate(const std::string& folder, const std::string& name,
                                         const std::string& altName);

// A port on 127.0.0.1 on which nothing listens: bound once, then closed.
int closedPort();

}  // namespace reliability

}  // namespace mureval
