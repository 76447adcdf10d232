/*
 * Starts a Python loopback server as a child process and learns what clients did by reading back
 * the log file that the server writes. The constructor takes the port from the child's first
 * output line, and url() builds on that port. connections() and requests() parse the log anew at
 * each call, so forget() resets both at once. Two free functions serve the same tests with a
 * short-lived certificate and a port without a listener.
 */
#include "tests/reliability/reliability_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace mureval {

namespace reliability {

using platform_test::readFile;

FaultServer::FaultServer(const std::string& logPath, const std::vector<std::string>& tls)
    : logPath_(logPath), tls_(!tls.empty()) {
  std::vector<std::string> argv{"/usr/bin/python3", "-B",
                                platform_test::sourceDir() + "/tests/support/loopback_server.py",
                                "faults", logPath};
  argv.insert(argv.end(), tls.begin(), tls.end());
  process_ = std::make_unique<platform_test::ChildProcess>(argv);
  // Reading this line in the constructor means the port is known before a caller asks for a URL.
  // "PORT 4321" gives 4321, as substr(5) skips the word and its blank; with another first line
  // port_ stays 0.
  const auto line = process_->readLine();
  if (line && line->rfind("PORT ", 0) == 0) port_ = std::stoi(line->substr(5));
}

std::string FaultServer::url(const std::string& target) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + target;
}

int FaultServer::connections() const {
  std::istringstream log(readFile(logPath_));
  int count = 0;
  // The whole line is compared, so a GET whose target contains CONNECT is not counted.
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
  // The zeroed sin_port asks the kernel to pick a free port, which getsockname then reports.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Remains the result when bind or getsockname fails.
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
