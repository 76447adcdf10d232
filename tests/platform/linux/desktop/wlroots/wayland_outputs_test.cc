// The Wayland side of the wlroots backend where no compositor answers: every
// call ends within its time-out with an error, and the socket is found as
// libwayland finds it.

#include "platform/linux/desktop/wlroots/wayland_outputs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/desktop/desktop_backends.h"
#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/desktop/stalling_socket.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using desktop_test::lookupIn;

TEST(WaylandOutputsTest, TheSocketIsTheDisplayNameUnderTheRuntimeFolder) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> want;
  } kCases[] = {
      {"a name", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "/run/u"}},
       "/run/u/wayland-1"},
      {"the default name", {{"XDG_RUNTIME_DIR", "/run/u"}}, "/run/u/wayland-0"},
      {"a path", {{"WAYLAND_DISPLAY", "/tmp/w.sock"}}, "/tmp/w.sock"},
      {"a name without a runtime folder", {{"WAYLAND_DISPLAY", "wayland-1"}}, std::nullopt},
      {"a relative runtime folder",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "run"}}, std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(waylandSocketPath(lookupIn(c.env)), c.want) << c.name;
  }
}

TEST(WaylandOutputsTest, ACompositorThatNeverAnswersEndsWithinTheTimeOut) {
  platform_test::TempDir dir;
  const std::string path = dir / "wayland-9";
  desktop_test::StallingSocket server(path);
  ASSERT_TRUE(server.ok());
  const auto began = Clock::now();
  const Result<WaylandOutputs> outputs = readWaylandOutputs(path, 400ms);
  const auto took = Clock::now() - began;
  EXPECT_EQ(outputs.message(), "the compositor did not answer in time");
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 1500ms);

  const Result<WaylandOutputs> none = readWaylandOutputs(dir / "wayland-0", 400ms);
  EXPECT_EQ(none.message(),
            "cannot connect to " + dir / "wayland-0" + ": No such file or directory");
}

// The whole backend, on that silent socket: its readiness and a picture
// fail in bounded time, and the picture never starts swaybg.
TEST(WaylandOutputsTest, TheBackendOnASilentCompositorFailsInsteadOfHanging) {
  platform_test::TempDir dir;
  desktop_test::StallingSocket server(dir / "wayland-9");
  ASSERT_TRUE(server.ok());
  platform_test::writeFile(dir / "swaybg", "#!/bin/sh\ntouch \"$0.ran\"\n");
  ASSERT_EQ(chmod((dir / "swaybg").c_str(), 0755), 0);
  platform_test::writeFile(dir / "a.png", "picture");
  // The backend itself: the checks in front of it would refuse this picture.
  const auto service = makeWlrootsBackend(lookupIn(
      {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", dir.path()}, {"PATH", dir.path()}}));
  const auto began = Clock::now();
  const DesktopReadiness readiness = service->readiness();
  EXPECT_FALSE(readiness.ready);
  EXPECT_EQ(readiness.problem, "the Wayland compositor at " + dir / "wayland-9" +
                                   ": the compositor did not answer in time");
  const Status status = service->setDesktopImageURL({dir / "a.png", "file://" + dir / "a.png"},
                                                    Screen{"HEADLESS-1"}, DesktopImageOptions{});
  EXPECT_EQ(status.message(), "the compositor did not answer in time");
  EXPECT_LT(Clock::now() - began, 10s);
  EXPECT_FALSE(std::filesystem::exists(dir / "swaybg.ran"));
}

}  // namespace

}  // namespace mureval
