// A session bus whose socket accepts and never answers: the connection and
// every backend that goes through the bus end with an error in bounded time.

#include "platform/linux/desktop/session_bus.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/linux/desktop/desktop_backends.h"
#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/desktop/stalling_socket.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The lower bound proves that the error came from waiting out the 300 ms and not from a connection
// refused at once. The upper bound leaves 700 ms for a slow machine.
TEST(SessionBusTest, ASilentBusIsAnErrorAfterTheTimeOut) {
  platform_test::TempDir dir;
  desktop_test::StallingSocket silent(dir / "bus");
  ASSERT_TRUE(silent.ok());
  const auto started = Clock::now();
  const auto bus = SessionBus::connect("unix:path=" + (dir / "bus"), 300ms);
  const auto took = Clock::now() - started;
  ASSERT_FALSE(bus.ok());
  EXPECT_EQ(bus.message(), "the bus did not answer within 300 ms");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1s);
}

// The socket keeps the connections it accepted open until it is destroyed, so one server serves
// all three kinds and none of them sees a hang-up that would end its wait early.
TEST(SessionBusTest, EveryBusBackendFailsOnASilentBusInsteadOfHanging) {
  platform_test::TempDir dir;
  desktop_test::StallingSocket silent(dir / "bus");
  // Needed because the test has no lower time bound: without a listening socket each call could
  // fail at once and the expectations below would still hold.
  ASSERT_TRUE(silent.ok());
  const std::string picture = dir / "a.png";
  // The file exists, so a missing picture cannot be the reason why the call fails.
  platform_test::writeFile(picture, "picture");
  for (const DesktopKind kind : {DesktopKind::kKde, DesktopKind::kXfce, DesktopKind::kLxqt}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto service = makeDesktopBackend(
        kind, desktop_test::lookupIn({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "bus")},
                                      {"HOME", dir.path()}}));
    // One clock covers both calls below, the readiness question and the change of picture.
    const auto started = Clock::now();
    EXPECT_FALSE(service->readiness().ready);
    EXPECT_FALSE(service->setDesktopImageURL({picture, "file://" + picture}, Screen{"0"},
                                             DesktopImageOptions{})
                     .ok());
    // Two connections of at most 3 s each.
    EXPECT_LT(Clock::now() - started, 8s);
  }
}

}  // namespace

}  // namespace mureval
