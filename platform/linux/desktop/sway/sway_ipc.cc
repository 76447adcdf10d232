/*
 * Exchanges framed messages with sway over a Unix stream socket. connect() yields an object that
 * owns the descriptor, and request() then sends a header and payload and reads a header and
 * payload back, all against one deadline. The send and receive loops wait for the descriptor
 * before each transfer and never block in the transfer itself, so the deadline holds. After a
 * nullopt the stream may stand in the middle of a message, so the connection should be dropped,
 * not used for another request.
 */
#include "platform/linux/desktop/sway/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/desktop/fd_wait.h"

namespace mureval {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 bytes of magic and two 4-byte numbers: 14 bytes.
constexpr size_t kHeaderSize = sizeof(kMagic) + 2 * sizeof(uint32_t);
// No reply we ask for comes near this; a larger length is not believed.
constexpr uint32_t kLargestReply = 16u << 20;

// Splits the time because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000 us.
bool setTimeouts(int fd, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

}  // namespace

Result<std::unique_ptr<SwayIpc>> SwayIpc::connect(const std::string& socketPath,
                                                  std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too: the zeroed byte after the copied path is its
  // terminator.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
    return Status::Error("the sway socket path is empty or too long");
  }
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Status::Error(std::strerror(errno));
  // The timeouts must be set before connecting, since on Linux the send timeout also bounds a
  // connect that waits for room in the listener's queue.
  if (!setTimeouts(fd, timeout) ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved before close(), which may change errno.
    const std::string error = std::strerror(errno);
    close(fd);
    return Status::Error("cannot connect to " + socketPath + ": " + error);
  }
  return std::unique_ptr<SwayIpc>(new SwayIpc(fd, timeout));
}

SwayIpc::~SwayIpc() { close(fd_); }

bool SwayIpc::sendAll(const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitForDescriptor(fd_, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process.
    const ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// A stream keeps no message borders: a 14-byte header may arrive as 6 and then 8 bytes, so the
// loop reads on until `size` is reached.
bool SwayIpc::receiveAll(char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitForDescriptor(fd_, POLLIN, deadline)) return false;
    const ssize_t got = recv(fd_, data, size, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;  // closed, failed or timed out
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<std::string> SwayIpc::request(uint32_t type, std::string_view payload) {
  if (payload.size() > kLargestReply) return std::nullopt;
  char header[kHeaderSize];
  const auto length = static_cast<uint32_t>(payload.size());
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + sizeof kMagic, &length, sizeof length);
  std::memcpy(header + sizeof kMagic + sizeof length, &type, sizeof type);
  // Shared by all four transfers, so a peer that trickles bytes cannot gain time with each one.
  const Clock::time_point deadline = Clock::now() + timeout_;
  if (!sendAll(header, sizeof header, deadline) ||
      !sendAll(payload.data(), payload.size(), deadline)) {
    return std::nullopt;
  }

  if (!receiveAll(header, sizeof header, deadline) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  uint32_t replyLength = 0, replyType = 0;
  std::memcpy(&replyLength, header + sizeof kMagic, sizeof replyLength);
  std::memcpy(&replyType, header + sizeof kMagic + sizeof replyLength, sizeof replyType);
  // The length is checked before the reply is allocated. A length of 0 is valid and gives an empty
  // string, not nullopt.
  if (replyType != type || replyLength > kLargestReply) return std::nullopt;
  std::string reply(replyLength, '\0');
  if (!receiveAll(reply.data(), reply.size(), deadline)) return std::nullopt;
  return reply;
}

}  // namespace mureval
