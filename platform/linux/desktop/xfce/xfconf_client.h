#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/linux/desktop/session_bus.h"
#include "util/status.h"

namespace mureval {

// The properties of one xfconf channel, read and written through xfconfd on
// the session bus (the bus starts it on demand). Every call waits for
// xfconfd's answer, so a refused write is reported, not lost.
class XfconfClient {
 public:
  XfconfClient(SessionBus& bus, std::string channel, std::chrono::milliseconds timeout)
      : bus_(bus), channel_(std::move(channel)), timeout_(timeout) {}

  // The value of `property`; nullopt when it is unset, of another type or
  // cannot be read.
  [[nodiscard]] std::optional<bool> getBool(const std::string& property);
  [[nodiscard]] std::optional<int> getInt(const std::string& property);

  // Creates or replaces `property`. An error when xfconfd refused the write
  // or did not answer in time.
  [[nodiscard]] Status setString(const std::string& property, const std::string& value);
  [[nodiscard]] Status setInt(const std::string& property, int value);

 private:
  VariantPtr get(const std::string& property);
  Status set(const std::string& property, GVariant* value);

  SessionBus& bus_;
  std::string channel_;
  std::chrono::milliseconds timeout_;
};

}  // namespace mureval
