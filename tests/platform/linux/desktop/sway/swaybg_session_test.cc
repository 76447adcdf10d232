// The sway backend against a headless sway with two outputs and its real
// background helper, swaybg; each output's pixels read back with grim. sway
// refuses to run as root: under root it runs as nobody, else as the caller.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <filesystem>
#include <thread>

#include "platform/linux/desktop/desktop_backends.h"
#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/desktop/sway/headless_sway.h"
#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

// One output's pixels, from grim's PPM.
struct Shot {
  int width = 0, height = 0;
  // Three bytes a pixel, row after row from the top, with no padding.
  std::string rgb;
  // The far edges of the area are clipped to the picture, but its corner must not be negative. An
  // area wholly outside gives a default Colour instead of a division by zero.
  Colour average(const Area& a) const {
    Colour sum;
    int n = 0;
    for (int y = a.y; y < a.y + a.height && y < height; ++y) {
      for (int x = a.x; x < a.x + a.width && x < width; ++x) {
        // In a shot 1920 wide, x 200 and y 1 give (1920 + 200) * 3 = 6360, the red byte.
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        // Plain char may be signed, and a full 0xFF would then add -1 instead of 255.
        sum.r += static_cast<unsigned char>(rgb[at]);
        sum.g += static_cast<unsigned char>(rgb[at + 1]);
        sum.b += static_cast<unsigned char>(rgb[at + 2]);
        ++n;
      }
    }
    return n == 0 ? Colour{} : Colour{sum.r / n, sum.g / n, sum.b / n};
  }
};

class SwaybgSessionTest : public testing::Test {
 protected:
  // The folders, the config and the picture must be in place before sway starts, and a test may
  // begin only once both outputs are listed.
  void SetUp() override {
    // Under root sway is another user, who needs to pass through this folder to reach everything
    // below it.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    for (const char* folder : {"run", "work"}) {
      ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0700), 0);
      ASSERT_TRUE(giveToSway(dir_ / folder));
    }
    // sway (as nobody under root) must follow the link the backend makes.
    ASSERT_EQ(mkdir((dir_ / "cache").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "cache/mureval").c_str(), 0755), 0);
    // Side by side, with HEADLESS-2 on the right, so that it is the last screen listed and the one
    // the tests change.
    platform_test::writeFile(dir_ / "config",
                             "output HEADLESS-1 mode 1920x1080 position 0 0\n"
                             "output HEADLESS-2 mode 1920x1080 position 1920 0\n");
    ASSERT_TRUE(writeBandsPicture(dir_ / "bands.png"));
    // swaybg runs as sway's user and opens the picture itself.
    ASSERT_EQ(chmod((dir_ / "bands.png").c_str(), 0644), 0);
    // Two outputs without a monitor, drawn in software and with no input devices, so no graphics
    // hardware is needed. The socket gets a fixed path, which desktop() and agentEnvironment()
    // then name as well.
    sway_ = std::make_unique<GroupProcess>(ProgramOptions{
        swayCommand(dir_ / "config"),
        {"PATH=/usr/bin:/bin", "HOME=" + (dir_ / "work"), "XDG_RUNTIME_DIR=" + (dir_ / "run"),
         "SWAYSOCK=" + (dir_ / "run/sway.sock"), "WLR_BACKENDS=headless",
         "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=2"},
        dir_ / "work",
        dir_ / "sway.log"});
    // Each poll makes a new backend, so one that found no socket yet is not asked again.
    const std::string late = waitForStartup(
        "sway", "show two outputs", [&] { return desktop()->screens().size() == 2; }, 30s);
    ASSERT_TRUE(late.empty()) << late << "\n" << platform_test::readFile(dir_ / "sway.log");
  }

  // The lookup knows three names and answers nullopt for the rest, so it passes on nothing from
  // the session the test itself runs in. It reads dir_ through the fixture and may be called only
  // while that lives.
  std::unique_ptr<DesktopPictureService> desktop() {
    return makeDesktopBackend(DesktopKind::kSway,
                              [this](const std::string& name) -> std::optional<std::string> {
                                if (name == "SWAYSOCK") return dir_ / "run/sway.sock";
                                if (name == "XDG_CACHE_HOME") return dir_ / "cache";
                                if (name == "HOME") return dir_ / "work";
                                return std::nullopt;
                              });
  }

  // The environment of an agent run in this sway session.
  std::vector<std::string> agentEnvironment() {
    return {"PATH=/usr/bin:/bin", "HOME=" + (dir_ / "work"),
            "XDG_RUNTIME_DIR=" + (dir_ / "run"), "SWAYSOCK=" + (dir_ / "run/sway.sock"),
            "XDG_CURRENT_DESKTOP=sway", "XDG_CONFIG_HOME=" + (dir_ / "work/.config"),
            "XDG_CACHE_HOME=" + (dir_ / "cache")};
  }

  // What `output` shows now, through grim.
  std::optional<Shot> shot(const std::string& output) {
    // The compositor picks the number of its socket, so the name is read from the folder. Beside
    // wayland-1 lies wayland-1.lock, which is not a socket and is passed over.
    std::string wayland;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "run")) {
      const std::string name = entry.path().filename();
      if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland = name;
    }
    const std::string file = dir_ / ("shot-" + output + ".ppm");
    const int status = runProgram({{"/usr/bin/grim", "-t", "ppm", "-o", output, file},
                                   {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + (dir_ / "run"),
                                    "WAYLAND_DISPLAY=" + wayland},
                                   {},
                                   dir_ / "grim.log"});
    if (status != 0) return std::nullopt;
    const std::string bytes = platform_test::readFile(file);
    Shot s;
    int maxValue = 0, used = 0;
    // %n is not counted in the result, so 3 means that all three numbers were read. A maximum of
    // 255 means one byte for each colour value, as average() expects.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxValue, &used) != 3 ||
        maxValue != 255) {
      return std::nullopt;
    }
    // One whitespace byte parts the header from the pixels. For "P6", "1920 1080" and "255" on
    // lines of their own, used is 16 and the pixels start at 17.
    s.rgb = bytes.substr(static_cast<size_t>(used) + 1);
    // A full 1920 x 1080 shot holds 6220800 bytes. Refusing less keeps the indexes in average()
    // inside the string.
    if (s.rgb.size() < static_cast<size_t>(s.width) * s.height * 3) return std::nullopt;
    return s;
  }

  // Polls `output` until every spot shows its colour; the mismatches left.
  std::string waitForOutput(const std::string& output, const std::vector<Spot>& spots,
                            std::chrono::milliseconds timeout) {
    std::string mismatches;
    waitUntil(
        [&] {
          // Each poll starts afresh; a mismatch kept from an earlier one would stop the text from
          // ever becoming empty, which is the sign of success.
          mismatches.clear();
          const std::optional<Shot> s = shot(output);
          if (!s) {
            mismatches = "no screenshot";
            return false;
          }
          for (const Spot& spot : spots) {
            const Colour seen = s->average(spot.area);
            if (!near(seen, spot.rgb)) mismatches += std::string(spot.what) + " " + colourText(seen) + "\n";
          }
          return mismatches.empty();
        },
        timeout);
    return mismatches;
  }

  // Declared before sway_ and so destroyed after it: the folder outlasts the process object that
  // works in it.
  platform_test::TempDir dir_;
  std::unique_ptr<GroupProcess> sway_;
};

TEST_F(SwaybgSessionTest, TheLastOutputShowsThePictureAndTheFirstKeepsItsOwn) {
  const std::optional<Shot> before = shot("HEADLESS-1");
  ASSERT_TRUE(before) << platform_test::readFile(dir_ / "grim.log");
  const Colour firstColour = before->average({200, 200, 1500, 600});
  const auto service = desktop();
  const std::vector<Screen> screens = service->screens();
  // Checked before back() is used, which needs a list that is not empty.
  ASSERT_EQ(screens.size(), 2u);
  const Status status = service->setDesktopImageURL(fileURLWithPath(dir_ / "bands.png"),
                                                    screens.back(), DesktopImageOptions{});
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(waitForOutput("HEADLESS-2", bandsSpots(0, 0), scaledWait(10s)), "")
      << platform_test::readFile(dir_ / "sway.log");
  // sway restarts swaybg for every output, so the first one is repainted too.
  uint32_t rgb = (static_cast<uint32_t>(firstColour.r) << 16) |
                 (static_cast<uint32_t>(firstColour.g) << 8) | static_cast<uint32_t>(firstColour.b);
  // The colour from before, packed as 0xRRGGBB for a Spot, is polled for, since a single shot
  // could fall in the middle of the repaint.
  EXPECT_EQ(
      waitForOutput("HEADLESS-1", {{"first output", {200, 200, 1500, 600}, rgb}}, scaledWait(5s)),
      "");
}

TEST_F(SwaybgSessionTest, APhotoWithAnOrientationTagShowsUpright) {
  // Stored sideways, red left of blue; tag 6 shows it turned right: red on
  // top. swaybg itself would show the stored halves side by side.
  const std::string stored = dir_ / "sideways.jpg", tagged = dir_ / "tagged.jpg";
  // These colours carry alpha in the top byte, unlike the 0xRRGGBB of the spots below.
  ASSERT_TRUE(writeJpeg(stored, paint(400, 200, [](int x, int) {
                          return x < 200 ? 0xFFFF0000u : 0xFF0000FFu;
                        })));
  ASSERT_TRUE(writeWithOrientation(stored, tagged, 6));
  ASSERT_EQ(chmod(tagged.c_str(), 0644), 0);
  const auto service = desktop();
  const std::vector<Screen> screens = service->screens();
  ASSERT_EQ(screens.size(), 2u);
  const Status status =
      service->setDesktopImageURL(fileURLWithPath(tagged), screens.back(), DesktopImageOptions{});
  ASSERT_TRUE(status.ok()) << status.message();
  // Upright the photo is 200 x 400. Filling 1920 x 1080 scales it by 9.6 to 1920 x 3840, and the
  // centred cut puts the border of red and blue at y 540, between the two spots. Shown as stored,
  // the border would be at x 960, in the middle of both spots, and each would average to a mix.
  EXPECT_EQ(waitForOutput("HEADLESS-2",
                          {{"red on top", {480, 100, 960, 200}, 0xFF0000},
                           {"blue below", {480, 780, 960, 200}, 0x0000FF}},
                          scaledWait(10s)),
            "")
      << platform_test::readFile(dir_ / "sway.log");
}

// swaybg decodes the file itself and paints grey for a text: the run
// refuses it first, and neither output changes.
TEST_F(SwaybgSessionTest, AWholeAgentRunOfATextChangesNoOutput) {
  const Area middle{200, 200, 1500, 600};
  std::vector<Colour> before;
  for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
    const std::optional<Shot> s = shot(output);
    ASSERT_TRUE(s) << platform_test::readFile(dir_ / "grim.log");
    before.push_back(s->average(middle));
  }
  const std::string text = dir_ / "gateway-timeout.txt";
  platform_test::writeFile(text, "Gateway timeout: the upstream server did not answer\n");
  EXPECT_EQ(refusedRunOfText(runAgentServing(text, dir_.path(), agentEnvironment(),
                                             dir_ / "work", dir_ / "work/.config")),
            "");
  // That nothing changes cannot be polled for. The pause gives a wrong repaint time to appear;
  // shots taken at once could miss it.
  std::this_thread::sleep_for(3s);
  for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
    SCOPED_TRACE(output);
    const std::optional<Shot> s = shot(output);
    ASSERT_TRUE(s);
    // Index 9 is the digit that ends the name, so "HEADLESS-1" picks the first colour saved.
    const Colour seen = s->average(middle), was = before[output[9] == '1' ? 0 : 1];
    EXPECT_TRUE(std::fabs(seen.r - was.r) <= 2 && std::fabs(seen.g - was.g) <= 2 &&
                std::fabs(seen.b - was.b) <= 2)
        << colourText(was) << " became " << colourText(seen);
  }
  // The refused text must not leave a picture folder behind either.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/Pictures/Mureval"));
}

}  // namespace

}  // namespace mureval
