#include "tests/reliability/reliability_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace mureval {

namespace reliability {

using platform_test::readFile;

std::optional<PropertyValue> ForwardingPlatform::copyPreferenceValue(const std::string& key) {
  return inner_.copyPreferenceValue(key);
}
bool ForwardingPlatform::setPreferenceValue(const std::string& key,
                                            const std::optional<PropertyValue>& value) {
  return inner_.setPreferenceValue(key, value);
}
std::chrono::system_clock::time_point ForwardingPlatform::now() { return inner_.now(); }
void ForwardingPlatform::writeToStandardOutput(std::string_view bytes) {
  inner_.writeToStandardOutput(bytes);
}
void ForwardingPlatform::writeToStandardError(std::string_view bytes) {
  inner_.writeToStandardError(bytes);
}
bool ForwardingPlatform::appendToFile(const std::string& path, std::string_view bytes) {
  return inner_.appendToFile(path, bytes);
}
std::vector<std::string> ForwardingPlatform::processArguments() {
  return inner_.processArguments();
}
std::optional<std::string> ForwardingPlatform::environmentValue(const std::string& name) {
  return inner_.environmentValue(name);
}
std::vector<std::string> ForwardingPlatform::searchPathForDirectories(SearchPathDirectory kind) {
  return inner_.searchPathForDirectories(kind);
}
std::string ForwardingPlatform::userName() { return inner_.userName(); }
bool ForwardingPlatform::fileExistsAtPath(const std::string& path) {
  return inner_.fileExistsAtPath(path);
}
PlatformServices::ItemState ForwardingPlatform::itemAtPath(const std::string& path) {
  return inner_.itemAtPath(path);
}
std::optional<std::vector<std::string>> ForwardingPlatform::contentsOfDirectoryAtPath(
    const std::string& dir) {
  return inner_.contentsOfDirectoryAtPath(dir);
}
bool ForwardingPlatform::removeItemAtPath(const std::string& path) {
  return inner_.removeItemAtPath(path);
}
std::optional<PlatformError> ForwardingPlatform::createDirectoryAtPath(
    const std::string& path, const FolderAttributes& attributes) {
  return inner_.createDirectoryAtPath(path, attributes);
}
bool ForwardingPlatform::writeToFileAtomically(const std::string& path, const Bytes& bytes) {
  return inner_.writeToFileAtomically(path, bytes);
}
FetchResult ForwardingPlatform::fetchURL(const std::optional<std::string>& url) {
  return inner_.fetchURL(url);
}
void ForwardingPlatform::sleepForSeconds(double seconds) { inner_.sleepForSeconds(seconds); }
std::unique_ptr<DesktopPictureService> ForwardingPlatform::desktopPictureService() {
  return inner_.desktopPictureService();
}

FaultServer::FaultServer(const std::string& logPath, const std::vector<std::string>& tls)
    : logPath_(logPath), tls_(!tls.empty()) {
  std::vector<std::string> argv{"/usr/bin/python3", "-B",
                                platform_test::sourceDir() + "/tests/support/loopback_server.py",
                                "faults", logPath};
  argv.insert(argv.end(), tls.begin(), tls.end());
  process_ = std::make_unique<platform_test::ChildProcess>(argv);
  const auto line = process_->readLine();
  if (line && line->rfind("PORT ", 0) == 0) port_ = std::stoi(line->substr(5));
}

std::string FaultServer::url(const std::string& target) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + target;
}

int FaultServer::connections() const {
  std::istringstream log(readFile(logPath_));
  int count = 0;
  for (std::string line; std::getline(log, line);) count += line == "CONNECT" ? 1 : 0;
  return count;
}

std::vector<std::string> FaultServer::requests() const {
  std::istringstream log(readFile(logPath_));
  std::vector<std::string> targets;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("GET ", 0) == 0) targets.push_back(line.substr(4));
  }
  return targets;
}

void FaultServer::forget() const { std::ofstream(logPath_, std::ios::trunc); }

std::vector<std::string> makeCertificate(const std::string& folder, const std::string& name,
                                         const std::string& altName) {
  const std::string cert = folder + "/" + name + ".crt";
  const std::string key = folder + "/" + name + ".key";
  platform_test::runCommand({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048",
                             "-nodes", "-days", "1", "-subj", "/CN=mureval test",
                             "-addext", "subjectAltName=" + altName, "-keyout", key,
                             "-out", cert});
  return {cert, key};
}

int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace reliability

}  // namespace mureval
