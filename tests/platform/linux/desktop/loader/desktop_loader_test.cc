// The desktop modules as the agent loads them: the built mureval-desktop.so
// and mureval-desktop-x11.so painting a private Xvfb, the fixed places it is looked for, and every way a
// load can fail ending in a service that fails its calls with the reason.

#include "platform/linux/desktop_loader.h"

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "util/version.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/desktop/x11/xvfb_server.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::ScopedEnv;
using platform_test::TempDir;

const std::string kModule = MUREVAL_DESKTOP_MODULE;
const std::string kX11Module = MUREVAL_X11_DESKTOP_MODULE;
const std::string kWithoutFactory = MUREVAL_MODULE_WITHOUT_FACTORY;
const std::string kPrefix = "cannot load the desktop module mureval-desktop.so: ";

// Every variable the module's chooser reads unset, then `set` set.
class SessionEnv {
 public:
  explicit SessionEnv(const std::vector<std::pair<std::string, std::string>>& set) {
    for (const char* name : {"MUREVAL_DESKTOP", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "KDE_FULL_SESSION"}) {
      vars_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    for (const auto& [name, value] : set) vars_.push_back(std::make_unique<ScopedEnv>(name, value));
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

Status setPicture(DesktopPictureService& service, const std::string& path) {
  return service.setDesktopImageURL({path, "file://" + path}, std::nullopt, {});
}

TEST(DesktopModulePathsTest, InstalledLayoutFirstThenBesideTheProgram) {
  const struct {
    const char* program;
    std::vector<std::string> want;
  } kCases[] = {
      {"/usr/bin/mureval", {"/usr/lib/mureval/mureval-desktop.so", "/usr/bin/mureval-desktop.so"}},
      {"/src/build/agent/mureval",
       {"/src/build/lib/mureval/mureval-desktop.so", "/src/build/agent/mureval-desktop.so"}},
      // The kernel's name for a program file replaced while it runs.
      {"/usr/bin/mureval (deleted)",
       {"/usr/lib/mureval/mureval-desktop.so", "/usr/bin/mureval-desktop.so"}},
      {"/mureval", {"/lib/mureval/mureval-desktop.so", "/mureval-desktop.so"}},
      // Nothing relative: that would be a search of the current folder.
      {"mureval", {}},
      {"bin/mureval", {}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.program);
    for (const DesktopKind kind : {DesktopKind::kGnome, DesktopKind::kNone}) {
      EXPECT_EQ(desktopModulePaths(c.program, kind), c.want);
    }
  }
  // Plain X11 tries its own module first, then the whole one.
  EXPECT_EQ(desktopModulePaths("/usr/bin/mureval", DesktopKind::kX11),
            (std::vector<std::string>{"/usr/lib/mureval/mureval-desktop-x11.so",
                                      "/usr/bin/mureval-desktop-x11.so",
                                      "/usr/lib/mureval/mureval-desktop.so",
                                      "/usr/bin/mureval-desktop.so"}));
}

TEST(DesktopModulePathsTest, TheRunningProgramIsFoundThroughProc) {
  const auto program = runningExecutablePath();
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->substr(program->rfind('/') + 1), "desktop_loader_test");
  EXPECT_EQ(program->front(), '/');
}

// Each test runs in a process of its own, so what a test loads is its own.
bool gioIsLoaded() { return dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr; }

// The X11 module paints as the whole one does, without loading GIO.
TEST(DesktopLoaderTest, TheBuiltModulesPaintTheScreenOfAnX11Session) {
  ASSERT_FALSE(gioIsLoaded());
  for (const std::string& module : {kX11Module, kModule}) {
    SCOPED_TRACE(module);
    XvfbServer server("640x480x24");
    ASSERT_FALSE(server.display().empty());
    const SessionEnv env({{"DISPLAY", server.display()}});
    TempFolder pictures;
    const std::string orange = pictures.file("orange.png");
    ASSERT_TRUE(writePng(orange, paint(32, 32, [](int, int) { return 0xFFFA960Au; })));

    const auto service = loadDesktopService({module}, DesktopKind::kX11, environ);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(gioIsLoaded(), module == kModule);
  const std::vector<Screen> screens = service->screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].width, 640);
  EXPECT_EQ(screens[0].height, 480);
  const Status status = service->setDesktopImageURL({orange, "file://" + orange}, screens[0], {});
  EXPECT_TRUE(status.ok()) << status.message();
  const auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(nearColour(client->rootPixel(320, 240), 0xFFFA960A, 2))
      << colourText(client->rootPixel(320, 240));
  }
}

// Each module's backend reads the environment it is handed, not the
// process's: the agent hands over its own, the doctor the user manager's.
TEST(DesktopLoaderTest, TheBackendSeesTheEnvironmentItIsGiven) {
  XvfbServer server("640x480x24");
  ASSERT_FALSE(server.display().empty());
  const std::string display = "DISPLAY=" + server.display();
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> process;
    std::vector<const char*> given;
    std::size_t wantScreens;
  } kCases[] = {
      {"given the display, the process without", {}, {display.c_str(), nullptr}, 1},
      {"given none, the process with the display", {{"DISPLAY", server.display()}},
       {"PATH=/usr/bin:/bin", nullptr}, 0},
  };
  for (const std::string& module : {kX11Module, kModule}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(module + ": " + c.name);
      const SessionEnv env(c.process);
      const auto service = loadDesktopService({module}, DesktopKind::kX11, c.given.data());
      const std::vector<Screen> screens = service->screens();
      ASSERT_EQ(screens.size(), c.wantScreens);
      if (!screens.empty()) {
        EXPECT_EQ(screens[0].width, 640);
      }
      const DesktopReadiness readiness = service->readiness();
      EXPECT_EQ(readiness.ready, c.wantScreens > 0) << readiness.problem;
    }
  }
}

// The X11 module makes no service for another desktop, so the loader goes
// on to the whole module, which makes the backend of the desktop it is given.
TEST(DesktopLoaderTest, TheX11ModuleLeavesOtherSessionsToTheWholeOne) {
  const SessionEnv env({{"MUREVAL_DESKTOP", std::string("sway")}});
  const auto alone = loadDesktopService({kX11Module}, DesktopKind::kSway, environ);
  const Status refused = setPicture(*alone, "/tmp/x.jpg");
  EXPECT_NE(refused.message().find(kX11Module + ": made no desktop service"), std::string::npos)
      << refused.message();
  const auto both = loadDesktopService({kX11Module, kModule}, DesktopKind::kSway, environ);
  const Status answered = setPicture(*both, "/tmp/x.jpg");
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(answered.message().rfind(kPrefix, 0), std::string::npos) << answered.message();
}

// A module that loads answers for the desktop it is given: for none, "no
// supported desktop", not the loader's message.
TEST(DesktopLoaderTest, EachPlaceIsTriedInOrderUntilOneLoads) {
  TempDir dir;
  platform_test::writeFile(dir / "text.so", "not a library\n");
  const struct {
    const char* name;
    std::vector<std::string> paths;
  } kCases[] = {
      {"the module alone", {kModule}},
      {"a missing file first", {dir / "missing.so", kModule}},
      {"a file that is no library first", {dir / "text.so", kModule}},
      {"a library without the factory first", {kWithoutFactory, kModule}},
      {"the module first, a missing file after", {kModule, dir / "missing.so"}},
  };
  const SessionEnv env({});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto service = loadDesktopService(c.paths, DesktopKind::kNone, environ);
    ASSERT_NE(service, nullptr);
    const Status status = setPicture(*service, "/tmp/x.jpg");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "no supported desktop");
  }
}

TEST(DesktopLoaderTest, WithoutALoadableModuleEveryCallFailsWithTheReasons) {
  TempDir dir;
  platform_test::writeFile(dir / "text.so", "not a library\n");
  const std::string missing = dir / "lib/mureval/mureval-desktop.so";
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> wantInMessage;
  } kCases[] = {
      {"no places", {}, {"no place to look for it"}},
      {"two missing files",
       {missing, dir / "mureval-desktop.so"},
       {missing + ": cannot open shared object file", "; " + dir / "mureval-desktop.so: "}},
      {"a file that is no library", {dir / "text.so"}, {dir / "text.so"}},
      {"a library without the factory",
       {kWithoutFactory},
       {kWithoutFactory + ": exports no mureval_make_desktop_service"}},
  };
  // A session the module could serve, so only the load can fail.
  const SessionEnv env({{"MUREVAL_DESKTOP", "x11"}, {"DISPLAY", ":0"}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto service = loadDesktopService(c.paths, DesktopKind::kX11, environ);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->screens().empty());
    const Status status = setPicture(*service, "/tmp/x.jpg");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().rfind(kPrefix, 0), 0u) << status.message();
    for (const std::string& part : c.wantInMessage) {
      EXPECT_NE(status.message().find(part), std::string::npos) << status.message();
    }
    const DesktopReadiness readiness = service->readiness();
    EXPECT_FALSE(readiness.ready);
    EXPECT_EQ(readiness.problem, status.message());
    // The doctor's form: the same reasons as an error, no service.
    const auto loaded = loadDesktopModule(c.paths, DesktopKind::kX11, environ);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), status.message());
  }
}

TEST(DesktopModuleTest, TheFactoryServesOnlyItsOwnVersion) {
  void* handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto factory =
      reinterpret_cast<DesktopModuleFactory>(dlsym(handle, kDesktopModuleFactory));
  ASSERT_NE(factory, nullptr);
  const SessionEnv env({});
  const int none = static_cast<int>(DesktopKind::kNone);
  EXPECT_EQ(factory("0.0.0-elsewhere", none, environ), nullptr);
  EXPECT_EQ(factory("", none, environ), nullptr);
  EXPECT_EQ(factory(nullptr, none, environ), nullptr);
  std::unique_ptr<DesktopPictureService> own(factory(kMurevalVersion, none, environ));
  EXPECT_NE(own, nullptr);
  // Only the factory is exported: the backends stay private to the module.
  // (The name is makeDesktopBackend's, as the static library defines it.)
  EXPECT_EQ(dlsym(handle, "_Z18makeDesktopBackend11DesktopKindRKSt8functionIFSt8optionalINSt7__"
                          "cxx1112basic_stringIcSt11char_traitsIcESaIcEEEERKS7_EE"),
            nullptr);
}

}  // namespace

}  // namespace mureval
