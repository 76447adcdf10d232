#include "platform/linux/desktop/session_bus.h"

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/linux/posix/environment.h"

namespace mureval {

namespace {

// Takes the message out of `error` and frees it.
std::string takeMessage(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

// One connection attempt, shared by the caller and the thread that makes it.
struct ConnectAttempt {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  GCancellable* cancellable = nullptr;
  GDBusConnection* connection = nullptr;  // until the caller takes it
  std::string error;
  ~ConnectAttempt() {
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_object_unref(cancellable);
  }
};

}  // namespace

std::optional<std::string> sessionBusAddress(const EnvironmentLookup& env) {
  if (const auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
    return address;
  }
  const auto runtime = xdgRuntimeFolder(env);
  if (!runtime) return std::nullopt;
  const std::string socketPath = *runtime + "/bus";
  struct stat info {};
  if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socketPath.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

Result<std::unique_ptr<SessionBus>> SessionBus::connect(const std::string& address,
                                                     std::chrono::milliseconds timeout) {
  // GDBus waits for the bus's side of the handshake without end, so the
  // connection is made on a thread of its own that the caller waits for at
  // most `timeout`. On a time-out the attempt is cancelled and left to end
  // by itself: the thread owns everything it touches.
  auto attempt = std::make_shared<ConnectAttempt>();
  attempt->cancellable = g_cancellable_new();
  std::thread([attempt, address] {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, attempt->cancellable, &error);
    std::lock_guard lock(attempt->mutex);
    attempt->connection = connection;
    attempt->error = connection == nullptr ? takeMessage(error) : std::string();
    attempt->done = true;
    attempt->finished.notify_all();
  }).detach();

  std::unique_lock lock(attempt->mutex);
  if (!attempt->finished.wait_for(lock, timeout, [&] { return attempt->done; })) {
    g_cancellable_cancel(attempt->cancellable);
    return Status::Error("the bus did not answer within " + std::to_string(timeout.count()) +
                         " ms");
  }
  GDBusConnection* connection = std::exchange(attempt->connection, nullptr);
  if (connection == nullptr) return Status::Error(attempt->error);
  // A bus that goes away must not end the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<SessionBus>(new SessionBus(connection));
}

SessionBus::~SessionBus() {
  // The close result is ignored: the connection is dropped either way.
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

Result<VariantPtr> SessionBus::call(const BusMethod& method, GVariant* arguments,
                                    const char* replyType, std::chrono::milliseconds timeout,
                                    bool startService) {
  GError* error = nullptr;
  // GLib also reports a reply of another type as an error, so callers can unpack the values with
  // the format they asked for.
  GVariant* values = g_dbus_connection_call_sync(
      connection_, method.service, method.objectPath, method.interface, method.name, arguments,
      G_VARIANT_TYPE(replyType),
      startService ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<int>(timeout.count()), nullptr, &error);
  if (values == nullptr) return Status::Error(takeMessage(error));
  return VariantPtr(values);
}

}  // namespace mureval
