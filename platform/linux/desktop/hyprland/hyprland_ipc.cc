/*
 * Works out which folder holds the sockets of the running Hyprland, then carries out a single
 * request and reply over a Unix stream socket. The exchange is two loops, one that sends and one
 * that receives, and both wait under the same deadline. Failures come back as an error status, and
 * the descriptor is closed on each way out.
 */
#include "platform/linux/desktop/hyprland/hyprland_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/desktop/fd_wait.h"
#include "platform/linux/posix/environment.h"

namespace mureval {

namespace {

using Clock = std::chrono::steady_clock;
// No monitor list comes near this; a longer reply is not believed.
constexpr size_t kLargestReply = 4u << 20;

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}


// Closes the socket however the exchange ends.
struct Socket {
  int fd;
  ~Socket() { close(fd); }
};

}  // namespace

std::optional<std::string> hyprlandInstanceFolder(const EnvironmentLookup& env) {
  const std::string signature = env("HYPRLAND_INSTANCE_SIGNATURE").value_or("");
  // The signature becomes one component of a path, so a slash, "." or ".." would lead to a
  // different folder.
  if (signature.empty() || signature.find('/') != std::string::npos || signature == "." ||
      signature == "..") {
    return std::nullopt;
  }
  const auto runtime = xdgRuntimeFolder(env);
  const std::string current = runtime ? *runtime + "/hypr/" + signature : std::string();
  const std::string older = "/tmp/hypr/" + signature;
  // When neither folder exists the current one is returned, and the failure shows up later at
  // connect. Without a runtime folder the older path is returned unchecked.
  if (current.empty() || (!isFolder(current) && isFolder(older))) return older;
  return current;
}

Result<std::string> hyprlandRequest(const std::string& socketPath, std::string_view request,
                                    std::chrono::milliseconds timeout) {
  // Fixed once for both loops, so a peer that trickles bytes cannot extend the wait.
  const Clock::time_point deadline = Clock::now() + timeout;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, because the zeroed address must keep a
  // terminating zero after the copy.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
    return Status::Error("the Hyprland socket path is empty or too long");
  }
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const Socket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (socket.fd < 0) return Status::Error(std::strerror(errno));
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Status::Error("cannot connect to " + socketPath + ": " + std::strerror(errno));
  }
  while (!request.empty()) {
    if (!waitForDescriptor(socket.fd, POLLOUT, deadline)) return Status::Error("Hyprland takes no request");
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process. MSG_DONTWAIT keeps a full buffer from blocking past the deadline: EAGAIN goes back
    // to the wait above.
    const ssize_t sent = send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return Status::Error(std::string("send: ") + std::strerror(errno));
    request.remove_prefix(static_cast<size_t>(sent));
  }
  std::string reply;
  char buffer[8192];
  for (;;) {
    if (!waitForDescriptor(socket.fd, POLLIN, deadline)) {
      return Status::Error("no answer from Hyprland in time");
    }
    const ssize_t got = recv(socket.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return Status::Error(std::string("recv: ") + std::strerror(errno));
    // End of stream is the only successful way out, so a partial reply is not returned when time
    // runs out.
    if (got == 0) return reply;
    reply.append(buffer, static_cast<size_t>(got));
    if (reply.size() > kLargestReply) return Status::Error("Hyprland's reply is too long");
  }
}

}  // namespace mureval
