// The X11 backend against a private Xvfb: what the root window shows after
// each call, what stays in the server, and failures that must not be taken
// for success.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <string>

#include "platform/linux/desktop/desktop_backends.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/desktop/x11/xvfb_server.h"

namespace mureval {

namespace {

constexpr uint32_t kMagenta = 0xFFFF00FF, kRed = 0xFFDC141E, kGreen = 0xFF14C828,
                   kBlue = 0xFF1E3CE6, kYellow = 0xFFF0DC14, kCyan = 0xFF00FFFF,
                   kOrange = 0xFFFA960A;

// 2000 x 1000 in vertical bands: magenta, red, green over blue, yellow, cyan.
// Covering a 1920 x 1080 screen scales it by 1.08 and cuts 120 screen pixels
// (111 picture pixels) from each side: the magenta and cyan edges never show.
uint32_t bands(int x, int y) {
  if (x < 100) return kMagenta;
  if (x < 400) return kRed;
  if (x < 1600) return y < 500 ? kGreen : kBlue;
  if (x < 1900) return kYellow;
  return kCyan;
}

// Where a 1920 x 1080 screen must show which colour, relative to its corner.
// The band checks fail for "fit" (black bands above and below), "stretch"
// (magenta at the left, edges at 384 and 1536) and an uncentred crop.
struct Spot {
  int x, y;
  uint32_t colour;
};
constexpr Spot kCoverSpots[] = {
    {2, 540, kRed},     {1917, 540, kYellow}, {960, 2, kGreen},   {960, 1077, kBlue},
    {300, 300, kRed},   {325, 300, kGreen},   {1595, 800, kBlue}, {1620, 800, kYellow},
    {960, 530, kGreen}, {960, 550, kBlue},    {2, 2, kRed},       {1917, 1077, kYellow},
};

// Passes when the picture was applied; else fails with the service's text.
testing::AssertionResult succeeded(const Status& status) {
  if (status.ok()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << status.message();
}

// The 3840 x 1080 root as two monitors side by side: LEFT (primary) and RIGHT.
testing::AssertionResult splitIntoTwoMonitors(const XvfbServer& server) {
  if (server.run({"xrandr", "--setmonitor", "*LEFT", "1920/508x1080/286+0+0", "screen"}) &&
      server.run({"xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"})) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "xrandr --setmonitor failed";
}

EnvironmentLookup displayEnv(const std::string& display) {
  return [display](const std::string& name) -> std::optional<std::string> {
    if (name == "DISPLAY") return display;
    return std::nullopt;
  };
}

class X11BackendTest : public testing::Test {
 protected:
  // The pictures are shared by every test; only the servers are fresh.
  static void SetUpTestSuite() {
    pictures_ = new TempFolder;
    writePng(pictures_->file("bands.png"), paint(2000, 1000, bands));
    writePng(pictures_->file("orange.png"), paint(64, 64, [](int, int) { return kOrange; }));
  }
  static void TearDownTestSuite() {
    delete pictures_;
    pictures_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_FALSE(readBytes(bandsPath_).empty());
  }

  // The service as the agent uses it: the last listed screen.
  Status applyToLast(const std::string& display, const std::string& path) {
    const auto service = makeDesktopBackend(DesktopKind::kX11, displayEnv(display));
    const std::vector<Screen> screens = service->screens();
    if (screens.empty()) return Status::Error("no screens");
    return service->setDesktopImageURL({path, "file://" + path}, screens.back(), {});
  }

  Status applyTo(const std::string& display, const std::string& path, const Screen& screen) {
    return makeDesktopBackend(DesktopKind::kX11, displayEnv(display))
        ->setDesktopImageURL({path, "file://" + path}, screen, {});
  }

  static void expectSpots(XTestClient& client, int originX, int tolerance = 0) {
    for (const Spot& s : kCoverSpots) {
      const uint32_t seen = client.rootPixel(originX + s.x, s.y);
      EXPECT_TRUE(nearColour(seen, s.colour, tolerance))
          << "at " << originX + s.x << "," << s.y << ": " << colourText(seen) << ", want "
          << colourText(s.colour);
    }
  }

  static void expectSolid(XTestClient& client, int left, int width, uint32_t colour) {
    for (const int x : {left, left + width / 2, left + width - 1}) {
      for (const int y : {0, 540, 1079}) {
        EXPECT_EQ(colourText(client.rootPixel(x, y)), colourText(colour)) << "at " << x << "," << y;
      }
    }
  }

  static TempFolder* pictures_;
  TempFolder folder_;
  const std::string bandsPath_ = pictures_->file("bands.png");
  const std::string orangePath_ = pictures_->file("orange.png");
};

TempFolder* X11BackendTest::pictures_ = nullptr;

TEST_F(X11BackendTest, OneMonitorShowsThePictureCoveringIt) {
  XvfbServer server("1920x1080x24");
  ASSERT_FALSE(server.display().empty());
  const auto screens =
      makeDesktopBackend(DesktopKind::kX11, displayEnv(server.display()))->screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0], (Screen{"screen", 0, 0, 1920, 1080}));

  EXPECT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  expectSpots(*client, 0);
  const auto rootPixmap = client->rootProperty("_XROOTPMAP_ID");
  ASSERT_TRUE(rootPixmap.has_value());
  EXPECT_EQ(client->rootProperty("ESETROOT_PMAP_ID"), rootPixmap);
  EXPECT_TRUE(client->pixmapExists(*rootPixmap));
}

TEST_F(X11BackendTest, TwoMonitorsOnlyTheLastChanges) {
  XvfbServer server("3840x1080x24");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(splitIntoTwoMonitors(server));
  const auto screens =
      makeDesktopBackend(DesktopKind::kX11, displayEnv(server.display()))->screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0], (Screen{"LEFT", 0, 0, 1920, 1080, true}));
  EXPECT_EQ(screens[1], (Screen{"RIGHT", 1920, 0, 1920, 1080}));

  // An earlier picture on the left monitor, then the agent's step.
  ASSERT_TRUE(succeeded(applyTo(server.display(), orangePath_, screens[0])));
  ASSERT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  expectSolid(*client, 0, 1920, kOrange);
  expectSpots(*client, 1920);
}

TEST_F(X11BackendTest, ThePrimaryComesFirstAndTheRestGoLeftToRight) {
  // Made right to left, the primary in the middle: the server lists the
  // primary, then the others as they were made (RIGHT before LEFT).
  XvfbServer server("5760x1080x24");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(server.run({"xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+3840+0", "none"}));
  ASSERT_TRUE(server.run({"xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none"}));
  ASSERT_TRUE(server.run({"xrandr", "--setmonitor", "*MIDDLE", "1920/508x1080/286+1920+0", "screen"}));
  const auto screens =
      makeDesktopBackend(DesktopKind::kX11, displayEnv(server.display()))->screens();
  EXPECT_EQ(screens, (std::vector<Screen>{{"MIDDLE", 1920, 0, 1920, 1080, true},
                                          {"LEFT", 0, 0, 1920, 1080},
                                          {"RIGHT", 3840, 0, 1920, 1080}}));

  ASSERT_TRUE(succeeded(applyTo(server.display(), orangePath_, screens[0])));
  ASSERT_TRUE(succeeded(applyTo(server.display(), orangePath_, screens[1])));
  ASSERT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  expectSolid(*client, 0, 3840, kOrange);
  expectSpots(*client, 3840);
}

TEST_F(X11BackendTest, TwentyRunsLeaveOnePictureInTheServer) {
  XvfbServer server("640x480x24");
  ASSERT_FALSE(server.display().empty());
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  const int clientsBefore = client->clientCount();
  ASSERT_GT(clientsBefore, 0);
  std::optional<unsigned long> previous;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(succeeded(applyToLast(server.display(), run % 2 ? bandsPath_ : orangePath_)));
    const auto current = client->rootProperty("_XROOTPMAP_ID");
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(client->pixmapExists(*current));
    // The earlier picture went with its retained client (an id may come back
    // when the server hands the same client slot out again).
    if (previous && *previous != *current) {
      EXPECT_FALSE(client->pixmapExists(*previous));
    }
    previous = current;
  }
  EXPECT_EQ(client->clientCount(), clientsBefore + 1);
  // The last run's picture (bands) covers the 4:3 screen.
  EXPECT_EQ(colourText(client->rootPixel(320, 100)), colourText(kGreen));
  EXPECT_EQ(colourText(client->rootPixel(320, 380)), colourText(kBlue));
}

TEST_F(X11BackendTest, APictureOfALiveClientIsCopiedAndItsOwnerKept) {
  XvfbServer server("3840x1080x24");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(splitIntoTwoMonitors(server));
  // Another program's picture, named only in _XROOTPMAP_ID: it is still
  // that program's, so it must be copied and left alone.
  auto owner = XTestClient::connect(server.display());
  ASSERT_NE(owner, nullptr);
  const unsigned long theirs = owner->setSolidRootPixmap(kCyan, false);

  ASSERT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
  EXPECT_TRUE(owner->alive());
  EXPECT_TRUE(owner->pixmapExists(theirs));
  expectSolid(*owner, 0, 1920, kCyan);
  expectSpots(*owner, 1920);
}

// The root still shows the freed pixmap (a window keeps its background), so
// that is what the other monitor keeps, read from the root itself.
TEST_F(X11BackendTest, AStalePictureIdKeepsWhatTheRootShowsElsewhere) {
  XvfbServer server("3840x1080x24");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(splitIntoTwoMonitors(server));
  {
    // Both properties name a pixmap that goes away with its client.
    auto gone = XTestClient::connect(server.display());
    ASSERT_NE(gone, nullptr);
    gone->setSolidRootPixmap(kCyan, true);
  }
  ASSERT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  expectSolid(*client, 0, 1920, kCyan);
  expectSpots(*client, 1920);
}

TEST_F(X11BackendTest, FailuresLeaveTheRootAsItWas) {
  XvfbServer server("1920x1080x24");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(succeeded(applyToLast(server.display(), orangePath_)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  const auto before = client->rootProperty("_XROOTPMAP_ID");
  ASSERT_TRUE(writeBytes(folder_.file("not-a-picture.jpg"), "<html></html>"));
  const std::string bands = readBytes(bandsPath_);
  ASSERT_TRUE(writeBytes(folder_.file("cut.png"), bands.substr(0, bands.size() / 3)));
  const Screen whole{"screen", 0, 0, 1920, 1080};
  const struct {
    const char* name;
    std::string path;
    std::optional<Screen> screen;
    DesktopImageOptions options;
  } kCases[] = {
      {"missing file", folder_.file("missing.png"), whole, {}},
      {"not a picture", folder_.file("not-a-picture.jpg"), whole, {}},
      {"picture cut short", folder_.file("cut.png"), whole, {}},
      {"no screen", bandsPath_, std::nullopt, {}},
      {"screen of no size", bandsPath_, Screen{"screen", 0, 0, 0, 1080}, {}},
      {"screen outside the root", bandsPath_, Screen{"far", 5000, 0, 1920, 1080}, {}},
      {"a fit without clipping", bandsPath_, whole, {false, 3}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto error = makeDesktopBackend(DesktopKind::kX11, displayEnv(server.display()))
                           ->setDesktopImageURL({c.path, "file://" + c.path}, c.screen, c.options);
    ASSERT_FALSE(error.ok());
    EXPECT_FALSE(error.message().empty());
    EXPECT_EQ(client->rootProperty("_XROOTPMAP_ID"), before);
    EXPECT_EQ(colourText(client->rootPixel(960, 540)), colourText(kOrange));
  }
}

// 2320 x 1080: quadrants of the 1920 x 1080 cover (red, blue over green,
// yellow) between magenta margins of 200 that the cover cuts off. It needs
// no scaling, so the server gets it band by band while it is decoded.
uint32_t quadrants(int x, int y) {
  if (x < 200 || x >= 2120) return kMagenta;
  const bool left = x - 200 < 960, top = y < 540;
  return left ? (top ? kRed : kGreen) : (top ? kBlue : kYellow);
}

// Where the quadrants' cover shows which colour, relative to the screen's corner.
constexpr Spot kQuadrantSpots[] = {
    {0, 0, kRed},       {959, 539, kRed},      {1919, 0, kBlue},  {960, 539, kBlue},
    {0, 1079, kGreen},  {959, 540, kGreen},    {1919, 1079, kYellow}, {960, 540, kYellow},
    {0, 300, kRed},     {1919, 800, kYellow}};

void expectQuadrants(XTestClient& client, int originX) {
  for (const Spot& spot : kQuadrantSpots) {
    EXPECT_EQ(colourText(client.rootPixel(originX + spot.x, spot.y)), colourText(spot.colour))
        << "at " << spot.x << "," << spot.y;
  }
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(X11BackendTest, APictureSentWhileDecodedShowsWholeOrNotAtAll) {
  XvfbServer server("3840x1080x24");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(splitIntoTwoMonitors(server));
  const std::string quads = folder_.file("quadrants.png");
  ASSERT_TRUE(writePng(quads, paint(2320, 1080, quadrants)));
  const std::string whole = readBytes(quads);
  const std::string cut = folder_.file("quadrants-cut.png");
  ASSERT_TRUE(writeBytes(cut, whole.substr(0, whole.size() * 2 / 3)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(succeeded(applyTo(server.display(), orangePath_, {"LEFT", 0, 0, 1920, 1080})));
  ASSERT_TRUE(succeeded(applyToLast(server.display(), orangePath_)));
  const int clients = client->clientCount();
  const auto before = client->rootProperty("_XROOTPMAP_ID");

  // Cut short after some bands went out: the root keeps its picture, and
  // nothing of the attempt stays in the server.
  EXPECT_FALSE(applyToLast(server.display(), cut).ok());
  EXPECT_EQ(client->rootProperty("_XROOTPMAP_ID"), before);
  expectSolid(*client, 0, 3840, kOrange);
  EXPECT_EQ(client->clientCount(), clients);

  ASSERT_TRUE(succeeded(applyToLast(server.display(), quads)));
  expectSolid(*client, 0, 1920, kOrange);
  expectQuadrants(*client, 1920);
  EXPECT_EQ(client->clientCount(), clients);
}

// A picture readied from bytes changes nothing until it is shown; then it
// shows what was decoded from those bytes, on the screen it was readied for.
// One dropped unshown leaves nothing in the server, and bytes that do not
// decode are refused at once, leaving the screen as it was.
TEST_F(X11BackendTest, APreparedPictureShowsOnlyWhenShown) {
  XvfbServer server("3840x1080x24");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(splitIntoTwoMonitors(server));
  const std::string quads = folder_.file("quadrants.png");
  ASSERT_TRUE(writePng(quads, paint(2320, 1080, quadrants)));
  const Bytes quadBytes = bytesOf(readBytes(quads));
  const Screen left{"LEFT", 0, 0, 1920, 1080}, right{"RIGHT", 1920, 0, 1920, 1080};
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  const auto orangeEverywhere = [&] {
    EXPECT_TRUE(succeeded(applyTo(server.display(), orangePath_, left)));
    EXPECT_TRUE(succeeded(applyTo(server.display(), orangePath_, right)));
    return std::make_pair(client->rootProperty("_XROOTPMAP_ID"), client->clientCount());
  };
  const auto expectUnchanged = [&](const auto& before) {
    EXPECT_EQ(client->rootProperty("_XROOTPMAP_ID"), before.first);
    expectSolid(*client, 0, 3840, kOrange);
  };
  const auto x11 = [&] { return makeDesktopBackend(DesktopKind::kX11, displayEnv(server.display())); };

  {
    SCOPED_TRACE("prepared, then shown");
    const auto before = orangeEverywhere();
    const auto service = x11();
    auto pending = service->prepare(quadBytes, right, {});
    ASSERT_TRUE(pending.ok()) << pending.message();
    expectUnchanged(before);
    ASSERT_TRUE(succeeded(pending.value()->show({quads, ""})));
    expectSolid(*client, 0, 1920, kOrange);
    expectQuadrants(*client, 1920);
  }
  {
    SCOPED_TRACE("dropped unshown");
    const auto before = orangeEverywhere();
    EXPECT_TRUE(x11()->prepare(quadBytes, right, {}).ok());
    expectUnchanged(before);
    EXPECT_EQ(client->clientCount(), before.second);
  }
  {
    // The file is not read again: the bytes readied are what shows.
    SCOPED_TRACE("the prepared bytes decide, not the file");
    orangeEverywhere();
    const auto service = x11();
    auto pending = service->prepare(quadBytes, right, {});
    ASSERT_TRUE(pending.ok()) << pending.message();
    ASSERT_TRUE(succeeded(pending.value()->show({bandsPath_, ""})));
    expectSolid(*client, 0, 1920, kOrange);
    expectQuadrants(*client, 1920);
  }
  {
    SCOPED_TRACE("damaged bytes are refused at prepare");
    const auto before = orangeEverywhere();
    Bytes damaged = quadBytes;
    std::fill(damaged.begin() + 100, damaged.end(), 0);
    EXPECT_FALSE(x11()->prepare(damaged, right, {}).ok());
    expectUnchanged(before);
    EXPECT_EQ(client->clientCount(), before.second);
  }
}

TEST_F(X11BackendTest, WithoutAServerThereIsNoScreenAndAnError) {
  for (const std::string display : {"", ":4242", "127.0.0.1:4242"}) {
    SCOPED_TRACE(display);
    const auto service = makeDesktopBackend(DesktopKind::kX11, displayEnv(display));
    EXPECT_TRUE(service->screens().empty());
    EXPECT_FALSE(
        service->setDesktopImageURL({bandsPath_, ""}, Screen{"", 0, 0, 640, 480}, {}).ok());
  }
}

TEST_F(X11BackendTest, AConnectionThatBreaksMidwayIsAnErrorNotAnExit) {
  XvfbServer server("1920x1080x24");
  ASSERT_FALSE(server.display().empty());
  // The picture is about 8 MB on the wire; the proxy cuts after 1 MB.
  CuttingProxy proxy(server.number(), 1 << 20);
  ASSERT_FALSE(proxy.display().empty());
  const auto error = applyTo(proxy.display(), bandsPath_, {"screen", 0, 0, 1920, 1080});
  EXPECT_TRUE(proxy.cut());
  ASSERT_FALSE(error.ok());
  // The process goes on, and the next run through the server itself works.
  EXPECT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  expectSpots(*client, 0);
}

TEST_F(X11BackendTest, WithoutRandrTheRootIsTheScreen) {
  const struct {
    const char* name;
    std::vector<std::string> extra;
  } kCases[] = {
      {"Xinerama only", {"-extension", "RANDR", "+xinerama"}},
      {"neither extension", {"-extension", "RANDR"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    XvfbServer server("1920x1080x24", c.extra);
    ASSERT_FALSE(server.display().empty());
    const auto screens =
      makeDesktopBackend(DesktopKind::kX11, displayEnv(server.display()))->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], (Screen{"", 0, 0, 1920, 1080}));
    ASSERT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
    auto client = XTestClient::connect(server.display());
    ASSERT_NE(client, nullptr);
    expectSpots(*client, 0);
  }
}

TEST_F(X11BackendTest, SixteenBitRootGetsConvertedPixels) {
  XvfbServer server("1920x1080x16");
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(succeeded(applyToLast(server.display(), bandsPath_)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  expectSpots(*client, 0, 8);  // 5 and 6 bits per channel
}

TEST_F(X11BackendTest, PathsArriveIntactAndJpegWorksToo) {
  XvfbServer server("1920x1080x24");
  ASSERT_FALSE(server.display().empty());
  const std::string odd = folder_.file("a b %41 'q' \"d\" \xC3\xA9t\xC3\xA9 $(x).jpg");
  ASSERT_TRUE(writeJpeg(odd, paint(2000, 1000, bands), JpegKind::kBaseline, 98));
  ASSERT_TRUE(succeeded(applyToLast(server.display(), odd)));
  auto client = XTestClient::connect(server.display());
  ASSERT_NE(client, nullptr);
  expectSpots(*client, 0, 24);
}

}  // namespace

}  // namespace mureval
