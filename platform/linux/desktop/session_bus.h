#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop/desktop_chooser.h"
#include "util/status.h"

namespace mureval {

// A private connection to the user's session bus, for the desktops that are
// driven over D-Bus (KDE Plasma, XFCE). Used by the KDE and XFCE backends.

// The bus address from DBUS_SESSION_BUS_ADDRESS, else "$XDG_RUNTIME_DIR/bus"
// when that socket exists; nullopt when there is neither. Never starts a bus.
[[nodiscard]] std::optional<std::string> sessionBusAddress(const EnvironmentLookup& env);

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// One method of one object.
struct BusMethod {
  const char* service;
  const char* objectPath;
  const char* interface;
  const char* name;
};

class SessionBus {
 public:
  // How long a bus may take to accept the connection and answer the hello.
  static constexpr std::chrono::milliseconds kConnectTimeout{3000};

  // Connects to the bus at `address` and says hello, waiting at most
  // `timeout`; closed when destroyed. The error says why the bus could not
  // be reached.
  static Result<std::unique_ptr<SessionBus>> connect(
      const std::string& address, std::chrono::milliseconds timeout = kConnectTimeout);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Calls `method` with `arguments` (a floating tuple, consumed) and waits at
  // most `timeout` for a reply of type `replyType`. `startService` lets the
  // bus start the service on demand. The reply's values (never null), or the
  // D-Bus error or time-out.
  [[nodiscard]] Result<VariantPtr> call(const BusMethod& method, GVariant* arguments,
                                        const char* replyType,
                                        std::chrono::milliseconds timeout, bool startService);

 private:
  explicit SessionBus(GDBusConnection* connection) : connection_(connection) {}
  GDBusConnection* connection_;
};

}  // namespace mureval
