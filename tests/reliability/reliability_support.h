#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

// Helpers for the fault tests: the misbehaving server of
// tests/support/loopback_server.py as a child process, certificates and a
// closed port. A test that changes one
// operation of the real platform derives from PlatformServicesWrapper.
namespace reliability {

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
