// The sway IPC client against sockets that accept and then stall: every
// request must end within its time-out, and the backend with an error.

#include "platform/linux/desktop/sway/sway_ipc.h"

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
using desktop_test::StallingSocket;

// The trickling server sends 13 bytes at 100 ms each, about 1.3 s in all. A client that restarted
// its time-out with each byte would outlast the 1000 ms bound; one that counts 400 ms for the
// whole request stays below it.
TEST(SwayIpcTest, ARequestEndsWithinItsTimeOutHoweverTheSocketStalls) {
  platform_test::TempDir dir;
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "one byte every 100 ms" : "silent");
    // Each round has its own path, because bind fails on a socket file that already exists and the
    // server does not remove its own.
    const std::string path = dir / (trickle ? "trickle.sock" : "silent.sock");
    StallingSocket server(path, trickle);
    ASSERT_TRUE(server.ok());
    const auto ipc = SwayIpc::connect(path, 400ms);
    ASSERT_TRUE(ipc.ok()) << ipc.message();
    const auto started = Clock::now();
    EXPECT_FALSE((*ipc)->request(kSwayGetOutputs, ""));
    const auto took = Clock::now() - started;
    // Shows that the request really waited and did not fail at once.
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 1000ms);  // not 400 ms per byte
  }
}

// Here the time-outs are the backend's own, so only a generous upper bound is checked.
TEST(SwayIpcTest, TheBackendOnASilentSocketFailsInsteadOfHanging) {
  platform_test::TempDir dir;
  const std::string path = dir / "sway.sock";
  StallingSocket server(path, false);
  ASSERT_TRUE(server.ok());
  const auto service = makeDesktopBackend(
      DesktopKind::kSway, desktop_test::lookupIn({{"SWAYSOCK", path}, {"HOME", dir.path()}}));
  const std::string picture = dir / "a.png";
  // The picture exists, so the failure cannot come from a missing file.
  platform_test::writeFile(picture, "picture");
  const auto started = Clock::now();
  EXPECT_FALSE(service->setDesktopImageURL({picture, "file://" + picture}, Screen{"HEADLESS-1"},
                                           DesktopImageOptions{})
                   .ok());
  EXPECT_LT(Clock::now() - started, 8s);
}

}  // namespace

}  // namespace mureval
