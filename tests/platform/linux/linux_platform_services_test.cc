/*
 * Runs the Linux platform services against the real system: environment, files, terminals, signals
 * and the clock. Each test gets a new service object whose preferences file lies in its own
 * temporary folder. Tests that change something process-wide, such as a variable, standard error
 * or a signal handler, put it back before they end, because later tests in the same process would
 * see the change.
 */
#include "platform/linux/linux_platform_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::readFile;
using platform_test::ScopedEnv;
using platform_test::TempDir;
using namespace std::string_literals;

// Uses the steady clock, so setting the system time during a wait can't distort the result.
double secondsTaken(LinuxPlatformServices& platform, double wait) {
  const auto start = std::chrono::steady_clock::now();
  platform.sleepForSeconds(wait);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class LinuxPlatformServicesTest : public testing::Test {
 protected:
  // temp_ must stay declared before platform_, whose path is built from it; destruction runs in
  // reverse, so the folder outlives the service.
  TempDir temp_;
  LinuxPlatformServices platform_{temp_ / "prefs/com.mureval.plist", HttpLimits{}};
};

TEST_F(LinuxPlatformServicesTest, ProcessArgumentsAreTheCommandLineWords) {
  // The expected words are the ones gtest recorded when it was initialised.
  EXPECT_EQ(platform_.processArguments(), testing::internal::GetArgvs());
}

TEST_F(LinuxPlatformServicesTest, EnvironmentValueTellsEmptyFromUnset) {
  {
    const ScopedEnv set("MUREVAL_TEST_VALUE", "a b=c");
    EXPECT_EQ(platform_.environmentValue("MUREVAL_TEST_VALUE"), "a b=c");
  }
  {
    const ScopedEnv empty("MUREVAL_TEST_VALUE", "");
    EXPECT_EQ(platform_.environmentValue("MUREVAL_TEST_VALUE"), "");
  }
  // Both scoped values are gone here, so the variable is unset again, provided it was not set when
  // the test program started.
  EXPECT_EQ(platform_.environmentValue("MUREVAL_TEST_VALUE"), std::nullopt);
}

TEST_F(LinuxPlatformServicesTest, SearchPathGivesOneAbsoluteFolderOfEachKind) {
  const ScopedEnv home("HOME", "/home/ann");
  // Keeps the real user's folder settings out of the test, so that Pictures falls back to the one
  // under HOME.
  const ScopedEnv config("XDG_CONFIG_HOME", temp_.path());  // holds no user-dirs.dirs
  {
    const ScopedEnv state("XDG_STATE_HOME", "/var/lib/ann-state");
    EXPECT_EQ(platform_.searchPathForDirectories(SearchPathDirectory::kStateFolder),
              std::vector<std::string>{"/var/lib/ann-state"});
  }
  // Declared after the block above has ended and restored the variable, so the two changes don't
  // overlap.
  const ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(platform_.searchPathForDirectories(SearchPathDirectory::kStateFolder),
            std::vector<std::string>{"/home/ann/.local/state"});
  EXPECT_EQ(platform_.searchPathForDirectories(SearchPathDirectory::kPictures),
            std::vector<std::string>{"/home/ann/Pictures"});
}

TEST_F(LinuxPlatformServicesTest, DefaultStoreLivesInTheConfigFolder) {
  // Has to precede the default-constructed service, which would otherwise work with the real
  // user's preferences.
  const ScopedEnv config("XDG_CONFIG_HOME", temp_.path());
  LinuxPlatformServices platform;
  ASSERT_TRUE(platform.setPreferenceValue("WallpaperSource", PropertyValue("Reddit")).ok());
  // Looks at the file itself as well as the service, since a value held only in memory would
  // satisfy the second check alone.
  EXPECT_NE(readFile(temp_ / "mureval/com.mureval.plist").find("<string>Reddit</string>"),
            std::string::npos);
  EXPECT_EQ(platform.copyPreferenceValue("WallpaperSource"), PropertyValue("Reddit"));
}

TEST_F(LinuxPlatformServicesTest, PreferencesLocationIsTheStoresFile) {
  EXPECT_EQ(platform_.preferencesLocation(), temp_ / "prefs/com.mureval.plist");
}

// Standard error is pointed at /dev/null, then at a pseudo-terminal.
TEST_F(LinuxPlatformServicesTest, StandardErrorIsATerminalOnlyOnATerminal) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  // The other end can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(terminal, 0);
  ASSERT_GE(null, 0);
  const int saved = dup(STDERR_FILENO);

  dup2(null, STDERR_FILENO);
  // The answers are kept and checked only after standard error is restored; a failure message
  // written before that could vanish into /dev/null.
  const bool onNull = platform_.standardErrorIsTerminal();
  dup2(terminal, STDERR_FILENO);
  const bool onTerminal = platform_.standardErrorIsTerminal();
  dup2(saved, STDERR_FILENO);
  for (const int fd : {saved, null, terminal, master}) close(fd);

  EXPECT_FALSE(onNull);
  EXPECT_TRUE(onTerminal);
}

TEST_F(LinuxPlatformServicesTest, FilesAndAppendsReachTheDisk) {
  const std::string log = temp_ / "log";
  ASSERT_TRUE(platform_.writeToFileAtomically(log, Bytes{'\n', 'a'}).ok());
  ASSERT_TRUE(platform_.appendToFile(log, "\nb"s).ok());
  // The first write begins with a line feed and the append adds exactly its own two bytes, so
  // nothing is inserted between them.
  EXPECT_EQ(readFile(log), "\na\nb");
  EXPECT_TRUE(platform_.itemAtPath(temp_.path()).isDirectory);
  EXPECT_TRUE(platform_.createDirectoryAtPath(temp_ / "made", {0744, platform_.userName()}).ok());
  ASSERT_TRUE(platform_.writeToFileAtomically(temp_ / "made/a.jpg", Bytes{'x'}).ok());
  EXPECT_FALSE(platform_.removeItemAtPath(temp_ / "made").ok());  // never a folder
  // The refused removal has left the folder and its file in place.
  EXPECT_EQ(platform_.contentsOfDirectoryAtPath(temp_ / "made").valueOr({}),
            std::vector<std::string>{"a.jpg"});
  EXPECT_TRUE(platform_.removeItemAtPath(temp_ / "made/a.jpg").ok());
  EXPECT_FALSE(platform_.fileExistsAtPath(temp_ / "made/a.jpg"));
}

// Downloads folders made below a set-group-ID folder keep its group, at every
// level: only the owning user is set, and the inherited bit stays.
TEST_F(LinuxPlatformServicesTest, NewFoldersInheritASetGroupIdParentsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder a group of its choice";
  const gid_t other = getegid() == 4242 ? 4243 : 4242;  // any group but ours
  const std::string shared = temp_ / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  // A user ID of -1 leaves the owner as it is and changes only the group.
  ASSERT_EQ(chown(shared.c_str(), static_cast<uid_t>(-1), other), 0);
  // The mode given to mkdir is cut down by the umask; chmod sets exactly 02775, including the
  // set-group-ID bit.
  ASSERT_EQ(chmod(shared.c_str(), 02775), 0);

  const FolderAttributes attributes{0744, platform_.userName()};
  ASSERT_TRUE(platform_.createDirectoryAtPath(shared + "/Pics/Mureval", attributes).ok());

  for (const char* level : {"/Pics", "/Pics/Mureval"}) {
    SCOPED_TRACE(level);
    struct stat st{};
    ASSERT_EQ(stat((shared + level).c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(st.st_uid, geteuid());
    // The mask drops the file type bits. What remains is the requested 0744 plus the inherited
    // 02000.
    EXPECT_EQ(st.st_mode & 07777, 02744u);
  }
}

TEST_F(LinuxPlatformServicesTest, ConsoleWritesKeepEveryByte) {
  // The bytes include UTF-8, a percent sign that a format string would interpret, and a zero that
  // would end a C string; the s suffix keeps what follows the zero.
  const std::string bytes = "\n[stamp] caf\xC3\xA9 100%\0end"s;
  testing::internal::CaptureStdout();
  platform_.writeToStandardOutput(bytes);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), bytes);
  testing::internal::CaptureStderr();
  platform_.writeToStandardError(bytes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), bytes);
}

TEST_F(LinuxPlatformServicesTest, NonPositiveAndNanWaitsReturnAtOnce) {
  // NaN compares false with every number, so a plain test for wait <= 0 would not catch it. The
  // 0.05 s allows for scheduling delays.
  for (const double wait : {0.0, -1.0, -1e300, std::nan(""),
                            -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(wait);
    EXPECT_LT(secondsTaken(platform_, wait), 0.05);
  }
}

TEST_F(LinuxPlatformServicesTest, WaitLastsItsTimeThroughSignals) {
  struct sigaction action{};
  // An empty handler is enough: it stops SIGALRM from ending the process but still interrupts the
  // sleep.
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);  // no SA_RESTART: the signal interrupts nanosleep
  struct sigaction previous{};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  // The signal arrives about eight times during 0.4 s. A wait that gave up at the first would last
  // some 0.05 s, and one that began again in full each time would not finish while the timer runs.
  itimerval every50ms{{0, 50000}, {0, 50000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every50ms, nullptr), 0);

  const double taken = secondsTaken(platform_, 0.4);

  itimerval off{};
  // The timer stops before the old handler returns, or a late SIGALRM could meet the default
  // action and end the process.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(taken, 0.4);
  EXPECT_LT(taken, 1.5);
}

TEST_F(LinuxPlatformServicesTest, DesktopServiceWithoutADesktopFailsItsCalls) {
  // ScopedEnv can't be copied, so the vector holds pointers; they keep the variables unset until
  // the test ends.
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  for (const char* name : {"MUREVAL_DESKTOP", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
                           "DESKTOP_SESSION", "DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK",
                           "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
    cleared.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  auto service = platform_.desktopPictureService();
  // A missing desktop still yields a service object; the failure shows only in the call's result.
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(service->setDesktopImageURL(FileURL{"/tmp/x.jpg", "file:///tmp/x.jpg"},
                                           std::nullopt, DesktopImageOptions{})
                   .ok());
}

}  // namespace

}  // namespace mureval
