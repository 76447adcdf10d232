/*
 * Runs the sway backend against a real headless sway and checks what sway then does, read from the
 * log that a recorder script writes in place of the background helper. The fixture lays out the
 * folders, the config and the recorder before it starts sway, then polls through the backend
 * itself until both outputs are there. Tests act through desktop(), or through rawCommand where
 * sway must be driven without the backend, and wait for the records that follow, since sway starts
 * its helper some time after a command. The factory test at the end needs no sway.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/sway/sway_ipc.h"
#include "platform/linux/desktop/sway/sway_messages.h"
#include "tests/platform/linux/desktop/kde/desktop_session.h"
#include "tests/platform/linux/desktop/sway/headless_sway.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/platform/linux/desktop/environment_lookup.h"

namespace mureval {

namespace {

using desktop_test::ProgramOptions;
using desktop_test::SessionProcess;
using desktop_test::waitUntil;
using platform_test::TempDir;
using namespace std::chrono_literals;

using desktop_test::lookupIn;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One start of the background helper: per output its picture and mode.
struct Background {
  std::string image;
  std::string mode;
  // Lets a test compare a whole record, all outputs with picture and mode, in one EXPECT_EQ.
  bool operator==(const Background&) const = default;
};
using BackgroundRecord = std::map<std::string, Background>;

// The records written by record_swaybg.sh, oldest first.
std::vector<BackgroundRecord> readRecords(const std::string& path) {
  // Starts with one open record; each "--" closes it and opens the next. The last one is therefore
  // always unfinished, either empty or cut short because the helper is still writing, and is
  // dropped at the end. Lines "-o", "A", "-i", "p", "--" make two records, of which the first is
  // returned; an empty log gives none.
  std::vector<BackgroundRecord> records(1);
  std::string output;
  std::istringstream lines(platform_test::readFile(path));
  for (std::string line, value; std::getline(lines, line);) {
    if (line == "--") {
      records.emplace_back();
    } else if ((line == "-o" || line == "-i" || line == "-m") && std::getline(lines, value)) {
      // The output name stays in force for the -i and -m that follow it, so -o has to come before
      // them.
      if (line == "-o") output = value;
      if (line == "-i") records.back()[output].image = value;
      if (line == "-m") records.back()[output].mode = value;
    }
  }
  records.pop_back();  // after the last "--"
  return records;
}

// A headless sway with two outputs (as nobody when the test runs as root),
// whose background helper only records its arguments.
class SwayBackendTest : public testing::Test {
 protected:
  // The order matters: everything sway reads or writes must exist, with its modes and owner set,
  // before the process starts. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    // When sway runs as nobody it must be able to pass through this folder to reach its config,
    // the recorder and the pictures.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    for (const char* folder : {"run", "work"}) {
      ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0700), 0);
      ASSERT_TRUE(desktop_test::giveToSway(dir_ / folder));
    }
    // Set with chmod because the umask would take bits away from a mode given to mkdir.
    ASSERT_EQ(chmod(work().c_str(), 0777), 0);
    ASSERT_EQ(mkdir(pictures().c_str(), 0755), 0);
    // As root the backend runs as root and sway as nobody, who must be able
    // to follow the link: the link folder is made open beforehand.
    ASSERT_EQ(mkdir((dir_ / "cache").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(linkFolder().c_str(), 0755), 0);
    const std::string recorder = dir_ / "record_swaybg.sh";
    std::filesystem::copy_file(
        desktop_test::sourceDir() + "/tests/platform/linux/desktop/sway/record_swaybg.sh", recorder);
    ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
    // Positions are given: sway 1.10 and later would place HEADLESS-2 on the left.
    platform_test::writeFile(dir_ / "config", "swaybg_command " + recorder +
                                                  "\n"
                                                  "output HEADLESS-1 position 0 0\n"
                                                  "output HEADLESS-2 position 1280 0\n");
    // The path is chosen here and handed both to sway and to each backend that desktop() makes, so
    // nothing has to search for the socket.
    socket_ = dir_ / "run/sway.sock";
    // The work folder is also the working directory, so a relative path in a command that sway
    // runs, such as "touch canary", lands there.
    sway_ = std::make_unique<SessionProcess>(ProgramOptions{
        desktop_test::swayCommand(dir_ / "config"),
        {"PATH=/usr/bin:/bin", "HOME=" + work(), "XDG_RUNTIME_DIR=" + (dir_ / "run"),
         "SWAYSOCK=" + socket_, "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
         "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=2",
         "MUREVAL_SWAYBG_RECORD=" + recordPath()},
        work(), dir_ / "sway.log"});
    // Until sway listens, screens() comes back empty, so the poll simply goes on.
    const bool up = waitUntil([&] { return desktop()->screens().size() == 2; }, 30s);
    ASSERT_TRUE(up) << "sway did not come up with two outputs:\n"
                    << platform_test::readFile(dir_ / "sway.log");
  }

  // Makes a new backend on each call, all with the same socket and cache folder.
  std::unique_ptr<DesktopPictureService> desktop() {
    return makeDesktopBackend(
        DesktopKind::kSway,
        lookupIn({{"SWAYSOCK", socket_}, {"XDG_CACHE_HOME", dir_ / "cache"}, {"HOME", work()}}));
  }

  // Sends a command as it is, bypassing the backend.
  void rawCommand(const std::string& command) {
    // Checks the transport and sway's own verdict on the command. A failed ASSERT leaves only this
    // helper: the test goes on, with the failure recorded.
    const Result<std::unique_ptr<SwayIpc>> ipc = SwayIpc::connect(socket_, 10s);
    ASSERT_TRUE(ipc.ok()) << ipc.message();
    const auto reply = (*ipc)->request(kSwayRunCommand, command);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(parseSwayCommandReply(*reply).ok()) << *reply;
  }

  std::vector<BackgroundRecord> records() { return readRecords(recordPath()); }
  // Waits for a record in which `output` shows `image`; the newest such record.
  std::optional<BackgroundRecord> waitForBackground(const std::string& output,
                                                    const std::string& image) {
    // The log is read again on each poll, and later matches overwrite earlier ones, which makes
    // the result the newest. Empty when none came within 10 s.
    std::optional<BackgroundRecord> found;
    waitUntil(
        [&] {
          for (const BackgroundRecord& r : records()) {
            if (r.contains(output) && r.at(output).image == image) found = r;
          }
          return found.has_value();
        },
        10s);
    return found;
  }

  // The name goes into the path as it is, shell characters included, and the file really exists.
  std::string picture(const std::string& name) {
    const std::string path = pictures() + "/" + name;
    platform_test::writeFile(path, platform_test::kTinyPng);
    return path;
  }
  std::string work() const { return dir_ / "work"; }
  std::string pictures() const { return dir_ / "pictures"; }
  std::string recordPath() const { return dir_ / "work/swaybg.log"; }
  std::string linkFolder() const { return dir_ / "cache/mureval"; }
  // For HEADLESS-2 this is wallpaper-HEADLESS-2.png in the link folder. It is the path sway is
  // expected to receive in place of the picture's own.
  std::string linkFor(const std::string& output) const {
    return linkFolder() + "/wallpaper-" + output + ".png";
  }

  // Declared before sway_ and so destroyed after it: the process object goes before the folder it
  // works in.
  TempDir dir_;
  std::string socket_;
  std::unique_ptr<SessionProcess> sway_;
};

// HEADLESS-1 is 1280 wide, so HEADLESS-2 at x 1280 begins just where it ends.
TEST_F(SwayBackendTest, ScreensAreTheOutputsInOrder) {
  // (The headless backend cannot turn an output off, so the filter on
  // "active" is covered by ParseSwayOutputsTest.)
  EXPECT_EQ(desktop()->screens(), (std::vector<Screen>{{"HEADLESS-1", 0, 0, 1280, 720},
                                                       {"HEADLESS-2", 1280, 0, 1280, 720}}));
}

TEST_F(SwayBackendTest, OnlyTheLastOutputGetsThePicture) {
  const std::string first = picture("first.png");
  // Gives the first output a known picture, without which the record could not show that the
  // backend left it alone.
  rawCommand("output HEADLESS-1 bg " + first + " fill");
  ASSERT_TRUE(waitForBackground("HEADLESS-1", first));

  const auto service = desktop();
  const std::string path = picture("bing_daily20240102_030405.png");
  const std::vector<Screen> screens = service->screens();
  ASSERT_EQ(screens.size(), 2u);
  const auto error =
      service->setDesktopImageURL(fileURLWithPath(path), screens.back(), DesktopImageOptions{});
  ASSERT_TRUE(error.ok()) << error.message();

  const auto record = waitForBackground("HEADLESS-2", linkFor("HEADLESS-2"));
  ASSERT_TRUE(record) << platform_test::readFile(recordPath());
  // The whole record is compared, so a changed first output, a third entry or another mode fails
  // too.
  EXPECT_EQ(*record, (BackgroundRecord{{"HEADLESS-1", {first, "fill"}},
                                       {"HEADLESS-2", {linkFor("HEADLESS-2"), "fill"}}}));
  // The record names only the link, so its target has to be checked separately.
  EXPECT_EQ(std::filesystem::read_symlink(linkFor("HEADLESS-2")), path);
}

TEST_F(SwayBackendTest, AFileNamedToRunACommandRunsNothing) {
  // sway itself runs what a path asks for: the canary proves the check below can see it.
  // The expanded path names a file, since sway 1.10 refuses a missing one.
  picture("canary.png");
  // touch prints nothing, so the $(...) expands to nothing and the path becomes canary.png, the
  // file made above.
  rawCommand("output HEADLESS-1 bg " + pictures() + "/canary$(touch canary).png fill");
  ASSERT_TRUE(waitUntil([&] { return exists(work() + "/canary"); }, 10s));

  // No quotes or blanks: the words must expand cleanly for the commands to run.
  const std::string path = picture("wall$(touch dollar)`touch backtick`.png");
  const auto error = desktop()->setDesktopImageURL(fileURLWithPath(path), Screen{"HEADLESS-2"},
                                                   DesktopImageOptions{});
  ASSERT_TRUE(error.ok()) << error.message();
  // Waiting for the record comes before the search below: by then sway has dealt with the command,
  // and anything it ran would have had its chance to leave a file.
  EXPECT_TRUE(waitForBackground("HEADLESS-2", linkFor("HEADLESS-2")))
      << platform_test::readFile(recordPath());
  EXPECT_EQ(std::filesystem::read_symlink(linkFor("HEADLESS-2")), path);
  // The canary landed in the work folder; the other two are searched in case a command ran
  // elsewhere.
  for (const std::string& folder : {work(), pictures(), dir_.path()}) {
    for (const char* name : {"dollar", "backtick"}) {
      EXPECT_FALSE(exists(folder + "/" + name)) << folder << "/" << name;
    }
  }
}

// Each row spoils one thing and keeps the rest valid, so a refusal has one cause. The name holding
// a quote would, if pasted into a quoted command, close the quotes and add "exit", which ends
// sway; "*" is sway's own word for all outputs.
TEST_F(SwayBackendTest, WhatSwayWouldWronglyAcceptIsRefusedUnsent) {
  const std::string real = picture("real.png");
  const struct {
    const char* name;
    std::string path;
    std::optional<Screen> screen;
    DesktopImageOptions options;
  } kCases[] = {
      {"missing file", pictures() + "/missing.png", Screen{"HEADLESS-2"}, {}},
      {"folder, not a file", pictures(), Screen{"HEADLESS-2"}, {}},
      {"unknown output", real, Screen{"HEADLESS-9"}, {}},
      {"output name that is a command", real, Screen{"HEADLESS-2\" bg /x fill; exit"}, {}},
      {"every output", real, Screen{"*"}, {}},
      {"no output", real, std::nullopt, {}},
      {"no clipping", real, Screen{"HEADLESS-2"}, {false, 3}},
  };
  const size_t recordsBefore = records().size();
  const auto service = desktop();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(service->setDesktopImageURL(fileURLWithPath(c.path), c.screen, c.options).ok());
  }
  // That nothing happens cannot be waited for, so a helper started by mistake gets 300 ms to write
  // its record.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(records().size(), recordsBefore);
  // A refusal must leave no link behind either. SetUp made the folder, so is_empty does not throw.
  EXPECT_TRUE(std::filesystem::is_empty(linkFolder()));
  EXPECT_EQ(service->screens().size(), 2u);  // sway still runs
}

TEST(SwayBackendFactoryTest, NoSwaySocketIsAnError) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
  } kCases[] = {
      {"no SWAYSOCK", {{"HOME", "/tmp"}}},
      {"socket that is not there", {{"SWAYSOCK", "/nonexistent/sway.sock"}, {"HOME", "/tmp"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The factory hands back a backend even without a socket; the trouble shows only in its calls,
    // as an empty list and an error.
    const auto service = makeDesktopBackend(DesktopKind::kSway, lookupIn(c.environment));
    EXPECT_TRUE(service->screens().empty());
    EXPECT_FALSE(service->setDesktopImageURL(fileURLWithPath("/etc/hostname"), Screen{"DP-1"},
                                             DesktopImageOptions{}).ok());
  }
}

}  // namespace

}  // namespace mureval
