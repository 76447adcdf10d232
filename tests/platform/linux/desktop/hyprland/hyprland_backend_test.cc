// The Hyprland backend against a stand-in for Hyprland's request socket that
// answers with a recorded "j/monitors" reply (Hyprland needs a GPU, which
// the test machines lack), a stand-in hyprpaper socket and a recording
// hyprctl.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/hyprland/hyprland_ipc.h"
#include "platform/linux/desktop/hyprland/hyprland_messages.h"
#include "tests/platform/linux/desktop/environment_lookup.h"
#include "tests/platform/linux/desktop/stalling_socket.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace std::chrono_literals;
using desktop_test::lookupIn;

std::string recordedMonitors() {
  return platform_test::readFile(std::string(std::getenv("MUREVAL_SOURCE_DIR")) +
                                 "/tests/platform/linux/desktop/hyprland/fixtures/monitors.json");
}

// A unix socket at `path` that reads one request per connection, answers
// `reply` and closes, as Hyprland's request socket does; empty `reply`:
// accepts and closes at once (a socket someone listens on).
class AnsweringSocket {
 public:
  // Binds and listens before the thread starts, so a client can connect as soon as the constructor
  // returns; the kernel queues it until serve accepts. When binding fails no thread is started and
  // ok() tells the test.
  AnsweringSocket(const std::string& path, std::string reply) : reply_(std::move(reply)) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(listener_, 8) == 0;
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: shutdown wakes the accept that serve blocks in, which ends its loop; only
  // after the join is the descriptor closed, so the thread never uses a number that has been given
  // to another file.
  ~AnsweringSocket() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool ok() const { return ok_; }
  // Returns a copy made under the lock, as the serving thread may be appending.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    // Runs on the thread until accept fails, which the destructor brings about.
    for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
      if (!reply_.empty()) {
        char buffer[256];
        // One read of at most 256 bytes counts as the whole request. End of input or an error is
        // recorded as an empty request.
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        {
          // Recorded before the reply goes out, so a client that has its answer can rely on the
          // request being in requests(). The lock is dropped before sending.
          std::lock_guard lock(mutex_);
          requests_.emplace_back(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        }
        // Ignored: a client that left early gets nothing.
        (void)send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
      // Gives the client end of file after the reply.
      close(fd);
    }
  }

  std::string reply_;
  int listener_ = -1;
  bool ok_ = false;
  // Guards requests_, the one member that both threads use while the server runs.
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

TEST(HyprlandMessagesTest, MonitorsAreLogicalRectanglesInTheSharedOrder) {
  // Recorded: DP-1 listed first but right of the 1.5-scaled HDMI-A-1.
  EXPECT_EQ(parseHyprlandMonitors(recordedMonitors()),
            (std::vector<Screen>{{"HDMI-A-1", 0, 0, 1707, 960}, {"DP-1", 1707, 0, 1920, 1080}}));
  // Sizes are divided by the scale and then turned: 1920x1080 at scale 2 is 960x540, and transform
  // 1 makes it 540x960.
  const struct {
    const char* name;
    const char* reply;
    // An empty list and nullopt differ: a JSON array whose entries are all unusable still parses
    // to no monitors, while text that is not JSON gives nullopt.
    std::optional<std::vector<Screen>> want;
  } kCases[] = {
      {"disabled skipped",
       R"([{"name":"A","width":800,"height":600,"x":0,"y":0,"scale":1,"disabled":true},
           {"name":"B","width":800,"height":600,"x":800,"y":0,"scale":1,"disabled":false}])",
       std::vector<Screen>{{"B", 800, 0, 800, 600}}},
      {"turned by 90 degrees",
       R"([{"name":"A","width":1920,"height":1080,"x":0,"y":0,"scale":2,"transform":1}])",
       std::vector<Screen>{{"A", 0, 0, 540, 960}}},
      {"no name, not an object", R"([{"width":1}, 7, "x"])", std::vector<Screen>{}},
      {"an error text", "unknown request", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(parseHyprlandMonitors(c.reply), c.want) << c.name;
  }
}

TEST(HyprlandMessagesTest, TheWallpaperArgumentKeepsItsThreeParts) {
  EXPECT_EQ(hyprpaperWallpaperArgument("DP-1", "/c/wallpaper-DP-1.jpg"),
            "DP-1,/c/wallpaper-DP-1.jpg,cover");
  // The parts are joined with commas, so a comma in the name or the path would shift them, and a
  // line feed would break the argument. Such input gets no argument at all, nor does an empty
  // monitor name.
  for (const auto& [monitor, path] : {std::pair{"DP-1", "/a,b.jpg"}, std::pair{"D,P", "/a.jpg"},
                                      std::pair{"DP-1", "/a\nb.jpg"}, std::pair{"", "/a.jpg"}}) {
    EXPECT_EQ(hyprpaperWallpaperArgument(monitor, path), std::nullopt) << monitor << " " << path;
  }
}

TEST(HyprlandIpcTest, TheInstanceFolderAndABoundedRequest) {
  platform_test::TempDir dir;
  EXPECT_EQ(hyprlandInstanceFolder(lookupIn({{"HYPRLAND_INSTANCE_SIGNATURE", "abc_1"},
                                             {"XDG_RUNTIME_DIR", "/run/user/7"}})),
            "/run/user/7/hypr/abc_1");
  EXPECT_EQ(hyprlandInstanceFolder(lookupIn({{"HYPRLAND_INSTANCE_SIGNATURE", "../x"}})),
            std::nullopt);
  EXPECT_EQ(hyprlandInstanceFolder(lookupIn({})), std::nullopt);

  AnsweringSocket hyprland(dir / "answers.sock", "[]");
  ASSERT_TRUE(hyprland.ok());
  // valueOr turns a failure into a text that differs from the reply, so the comparison also covers
  // the error case.
  EXPECT_EQ(hyprlandRequest(dir / "answers.sock", "j/monitors", 2s).valueOr("failed"), "[]");
  EXPECT_EQ(hyprland.requests(), std::vector<std::string>{"j/monitors"});

  desktop_test::StallingSocket silent(dir / "silent.sock");
  ASSERT_TRUE(silent.ok());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(hyprlandRequest(dir / "silent.sock", "j/monitors", 300ms).message(),
            "no answer from Hyprland in time");
  // Well above the 300 ms limit to allow for a slow machine, yet low enough to show that the
  // request gave up by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
}

// Builds the folders the backend derives from its environment: run/hypr/sig for the sockets, bin
// for the programs. Hyprland's own socket is up in every test, while hyprpaper's is added only by
// the test that wants it.
class HyprlandBackendTest : public testing::Test {
 protected:
  HyprlandBackendTest() {
    folder_ = dir_ / "run/hypr/sig";
    std::filesystem::create_directories(folder_);
    std::filesystem::create_directories(dir_ / "bin");
    hyprland_ = std::make_unique<AnsweringSocket>(folder_ + "/.socket.sock", recordedMonitors());
    picture_ = dir_ / "p.png";
    platform_test::writeFile(picture_, "picture");
  }
  // A hyprctl that records its arguments, one a line, and exits `status`.
  void installHyprctl(int status) {
    // "$0.args" puts the record beside the script, as bin/hyprctl.args, and each run overwrites
    // the last. The instance signature is added as the final line to show that the backend passes
    // it on to hyprctl.
    platform_test::writeFile(dir_ / "bin/hyprctl",
                             "#!/bin/sh\nfor a; do echo \"$a\"; done > \"$0.args\"\n"
                             "echo \"$HYPRLAND_INSTANCE_SIGNATURE\" >> \"$0.args\"\nexit " +
                                 std::to_string(status) + "\n");
    ASSERT_EQ(chmod((dir_ / "bin/hyprctl").c_str(), 0755), 0);
  }
  // Each call builds a new backend, so nothing carries over between two calls in a test. PATH
  // names only the test's bin folder, so which programs count as installed is up to the files put
  // there.
  std::unique_ptr<DesktopPictureService> backend() {
    // The backend itself: the checks in front of it would refuse these bytes.
    return makeHyprlandBackend(lookupIn({{"HYPRLAND_INSTANCE_SIGNATURE", "sig"},
                                         {"XDG_RUNTIME_DIR", dir_ / "run"},
                                         {"XDG_CACHE_HOME", dir_ / "cache"},
                                         {"PATH", dir_ / "bin"}}));
  }
  Status show(const std::string& monitor) {
    return backend()->setDesktopImageURL({picture_, "file://" + picture_}, Screen{monitor},
                                         DesktopImageOptions{});
  }

  // Declared first and so destroyed last, after the socket that lives inside it.
  platform_test::TempDir dir_;
  std::string folder_, picture_;
  std::unique_ptr<AnsweringSocket> hyprland_;
};

TEST_F(HyprlandBackendTest, HyprpaperGetsTheMonitorAndAPlainLinkToCover) {
  // The empty reply is enough: the backend has to find a listener here, while the wallpaper
  // request itself goes through hyprctl.
  AnsweringSocket hyprpaper(folder_ + "/.hyprpaper.sock", "");
  ASSERT_TRUE(hyprpaper.ok());
  installHyprctl(0);
  EXPECT_EQ(backend()->screens().back().name, "DP-1");
  ASSERT_TRUE(show("DP-1").ok());
  // hyprctl is given a path in the cache folder named after the monitor, with the picture's own
  // extension, and not the picture's path.
  EXPECT_EQ(platform_test::readFile(dir_ / "bin/hyprctl.args"),
            "hyprpaper\nwallpaper\nDP-1," + dir_ / "cache/mureval/wallpaper-DP-1.png" +
                ",cover\nsig\n");
  const DesktopReadiness readiness = backend()->readiness();
  EXPECT_TRUE(readiness.ready) << readiness.problem;

  installHyprctl(1);  // as hyprctl does when hyprpaper refuses
  EXPECT_FALSE(show("DP-1").ok());
  // The name is checked against Hyprland's monitors, so the message is about the monitor and not
  // about the hyprctl that still exits with 1.
  EXPECT_EQ(show("DP-9").message(), "Hyprland has no monitor \"DP-9\"");
}

TEST_F(HyprlandBackendTest, WithoutHyprpaperSwaybgDrawsOrTheDoctorSaysWhatIsMissing) {
  installHyprctl(0);
  // The swaybg path, here without a compositor to draw on.
  platform_test::writeFile(dir_ / "bin/swaybg", "#!/bin/sh\n");
  ASSERT_EQ(chmod((dir_ / "bin/swaybg").c_str(), 0755), 0);
  // Getting as far as the Wayland socket proves that swaybg was chosen. The environment names no
  // display, so the default wayland-0 in the runtime folder is tried.
  EXPECT_EQ(show("DP-1").message(),
            "cannot connect to " + dir_ / "run/wayland-0" + ": No such file or directory");
  // hyprctl is installed but must not be run when no hyprpaper listens.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bin/hyprctl.args"));
  // Readiness asks for an installed swaybg and not for a compositor, so it holds although the call
  // above failed.
  EXPECT_TRUE(backend()->readiness().ready);
  std::filesystem::remove(dir_ / "bin/swaybg");
  EXPECT_EQ(backend()->readiness().problem,
            "hyprpaper is not running and swaybg is not installed");
}

}  // namespace

}  // namespace mureval
