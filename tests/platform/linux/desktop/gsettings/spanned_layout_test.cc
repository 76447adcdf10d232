/*
 * Checks how the monitors of a spanned desktop become one box of pixels, both from plain
 * rectangles and from a display state as Mutter replies with it. The replies are GVariant text,
 * either recorded in fixture files or put together by replyText; parseReply turns them into typed
 * values for spannedLayoutFromMutterState. The expected lists are compared in order, because the
 * place in the list matters as much as the rectangle: the description at the end marks the last
 * monitor as the one that gets painted.
 */
#include "platform/linux/desktop/gsettings/spanned_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mureval {

namespace {

// The reply's parts in order: a serial, the physical monitors with their modes, the logical
// monitors with position, scale, transform and primary flag, then the properties that hold
// layout-mode. The (ssss) tuple stands in both lists and is what ties a logical monitor to its
// physical one.
constexpr char kStateType[] = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Parsing against the full type lets bare literals in the text, such as 0 or 1.0, take the types
// the reply needs. On text that does not fit, the expectation fails with GLib's message and the
// result is empty; unique_ptr does not call its deleter for null.
Variant parseReply(const std::string& text) {
  GError* error = nullptr;
  GVariant* value = g_variant_parse(G_VARIANT_TYPE(kStateType), text.c_str(), nullptr, nullptr,
                                    &error);
  EXPECT_NE(value, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  // g_variant_parse hands over a full, non-floating reference, so the Variant owns it without a
  // ref_sink.
  return Variant(value);
}

// Falls back to the working folder when MUREVAL_SOURCE_DIR is unset. A file that cannot be opened
// gives an empty string, which then fails in parseReply.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("MUREVAL_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") +
                   "/tests/platform/linux/desktop/gsettings/fixtures/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One monitor of a reply: its connector, a current mode and a logical monitor.
struct FakeMonitor {
  const char* connector;
  // Pixels of the mode before any turning; transform 1 swaps the two sides in the result.
  int modeWidth, modeHeight;
  // In units of the layout mode: scaled units in mode 1, pixels in mode 2.
  int x, y;
  double scale;
  unsigned transform;
  bool primary;
};

std::string replyText(const std::vector<FakeMonitor>& monitors, unsigned layoutMode) {
  std::string physical, logical;
  for (const FakeMonitor& m : monitors) {
    const std::string spec = std::string("('") + m.connector + "', 'v', 'p', 's')";
    // The 640x480 mode comes first and lacks is-current, so code that took the first mode instead
    // of the current one would give wrong sizes in each case.
    physical += (physical.empty() ? "" : ", ") + std::string("(") + spec + ", [('other', 640, 480, 60.0, 1.0, [1.0], @a{sv} {}), ('m', " +
                std::to_string(m.modeWidth) + ", " + std::to_string(m.modeHeight) +
                ", 60.0, 1.0, [1.0], {'is-current': <true>})], @a{sv} {})";
    // The same spec string as in the physical entry, since the logical monitor has no size of its
    // own and is matched to its mode through it.
    logical += (logical.empty() ? "" : ", ") + std::string("(") + std::to_string(m.x) + ", " +
               std::to_string(m.y) + ", " + std::to_string(m.scale) + ", uint32 " +
               std::to_string(m.transform) + ", " + (m.primary ? "true" : "false") + ", [" +
               spec + "], @a{sv} {})";
  }
  return "(uint32 1, [" + physical + "], [" + logical + "], {'layout-mode': <uint32 " +
         std::to_string(layoutMode) + ">})";
}

TEST(SpannedLayoutTest, BoxReachesFromOriginToTheFarthestEdges) {
  // The far edges are the largest x + width and y + height: 1080 against 200 + 1024 gives height
  // 1224. A positive offset stays part of the box, so 100 + 800 gives 900. A negative one moves
  // everything: with B at -1280, both shift by 1280, and A's right edge lands at 3200.
  const struct {
    const char* name;
    std::vector<Screen> monitors;
    std::vector<Screen> want;
    int width, height;
  } kCases[] = {
      {"side by side", {{"A", 0, 0, 1920, 1080}, {"B", 1920, 0, 1920, 1080}},
       {{"A", 0, 0, 1920, 1080}, {"B", 1920, 0, 1920, 1080}}, 3840, 1080},
      {"lower and smaller", {{"A", 0, 0, 1920, 1080}, {"B", 1920, 200, 1280, 1024}},
       {{"A", 0, 0, 1920, 1080}, {"B", 1920, 200, 1280, 1024}}, 3200, 1224},
      {"all away from the origin keep the gap", {{"A", 100, 50, 800, 600}},
       {{"A", 100, 50, 800, 600}}, 900, 650},
      {"left of the origin shifts right", {{"A", 0, 0, 1920, 1080}, {"B", -1280, 0, 1280, 1024}},
       {{"A", 1280, 0, 1920, 1080}, {"B", 0, 0, 1280, 1024}}, 3200, 1080},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto layout = spannedLayoutOf(c.monitors, "test");
    ASSERT_TRUE(layout.ok()) << layout.message();
    // Order counts here: in the last case A stays first although B ends up leftmost.
    EXPECT_EQ(layout->monitors, c.want);
    EXPECT_EQ(layout->width, c.width);
    EXPECT_EQ(layout->height, c.height);
  }
  // Neither an empty list nor a monitor without width makes a layout.
  EXPECT_FALSE(spannedLayoutOf({}, "test").ok());
  EXPECT_FALSE(spannedLayoutOf({{"A", 0, 0, 0, 1080}}, "test").ok());
}

TEST(SpannedLayoutTest, ReadsRecordedRepliesOfRealShells) {
  // gnome-shell --headless after moving the primary monitor right, the other down.
  auto offset = parseReply(fixture("mutter-right-primary-offset.txt"));
  auto layout = spannedLayoutFromMutterState(offset.get());
  ASSERT_TRUE(layout.ok()) << layout.message();
  // The primary comes first even though it lies to the right. Width is 1280 + 1920 = 3200, and
  // height comes from the lower monitor, 200 + 1024 = 1224.
  EXPECT_EQ(layout->monitors, (std::vector<Screen>{{"Meta-0", 1280, 0, 1920, 1080, true},
                                                   {"Meta-1", 0, 200, 1280, 1024}}));
  EXPECT_EQ(layout->width, 3200);
  EXPECT_EQ(layout->height, 1224);

  // gnome-shell --x11 on two dummy outputs: many modes, one current each.
  auto mixed = parseReply(fixture("mutter-x11-dummy-mixed.txt"));
  layout = spannedLayoutFromMutterState(mixed.get());
  ASSERT_TRUE(layout.ok()) << layout.message();
  EXPECT_EQ(layout->monitors, (std::vector<Screen>{{"DUMMY0", 0, 0, 1920, 1080, true},
                                                   {"DUMMY1", 1920, 0, 1280, 1024}}));
  EXPECT_EQ(layout->width, 3200);
}

TEST(SpannedLayoutTest, ScalesAndTurnsLikeMutter) {
  // In logical mode everything is multiplied by the largest scale. With scales 2.0 and 1.0, HDMI-1
  // at x 1920 moves to 3840 and its 1920x1080 becomes 3840x2160. With 1.5, DP-1 moves to 2880 and
  // becomes 2880x1620. In physical mode the scale changes nothing. The last two cases fix the
  // order: primary first, then the rest by x, whatever order the reply lists them in.
  const struct {
    const char* name;
    std::vector<FakeMonitor> monitors;
    unsigned layoutMode;
    std::vector<Screen> want;
  } kCases[] = {
      {"logical mode: the HiDPI monitor keeps its pixels, the other is enlarged",
       {{"eDP-1", 3840, 2160, 0, 0, 2.0, 0, true}, {"HDMI-1", 1920, 1080, 1920, 0, 1.0, 0, false}},
       1,
       {{"eDP-1", 0, 0, 3840, 2160, true}, {"HDMI-1", 3840, 0, 3840, 2160}}},
      {"logical mode, fractional scale",
       {{"eDP-1", 2880, 1800, 0, 0, 1.5, 0, true}, {"DP-1", 1920, 1080, 1920, 0, 1.0, 0, false}},
       1,
       {{"eDP-1", 0, 0, 2880, 1800, true}, {"DP-1", 2880, 0, 2880, 1620}}},
      {"physical mode: positions and modes as they are",
       {{"eDP-1", 3840, 2160, 0, 0, 2.0, 0, true}, {"HDMI-1", 1920, 1080, 3840, 0, 1.0, 0, false}},
       2,
       {{"eDP-1", 0, 0, 3840, 2160, true}, {"HDMI-1", 3840, 0, 1920, 1080}}},
      {"a monitor turned by 90 degrees, primary listed last",
       {{"DP-2", 1920, 1080, 1080, 0, 1.0, 0, false}, {"DP-1", 1920, 1080, 0, 0, 1.0, 1, true}},
       2,
       {{"DP-1", 0, 0, 1080, 1920, true}, {"DP-2", 1080, 0, 1920, 1080}}},
      {"primary in the middle: the others left to right, the left one no longer last",
       {{"R", 1920, 1080, 3840, 0, 1.0, 0, false},
        {"L", 1920, 1080, 0, 0, 1.0, 0, false},
        {"M", 1920, 1080, 1920, 0, 1.0, 0, true}},
       2,
       {{"M", 1920, 0, 1920, 1080, true}, {"L", 0, 0, 1920, 1080}, {"R", 3840, 0, 1920, 1080}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = parseReply(replyText(c.monitors, c.layoutMode));
    const auto layout = spannedLayoutFromMutterState(reply.get());
    ASSERT_TRUE(layout.ok()) << layout.message();
    EXPECT_EQ(layout->monitors, c.want);
  }
}

TEST(SpannedLayoutTest, RefusesRepliesItCannotRead) {
  // g_variant_new returns a floating reference; sinking it makes this test the owner, so it has to
  // be released by hand below.
  GVariant* wrongType = g_variant_ref_sink(g_variant_new("(u)", 1u));
  EXPECT_FALSE(spannedLayoutFromMutterState(wrongType).ok());
  g_variant_unref(wrongType);
  // A logical monitor whose connector has no current mode.
  auto noMode = parseReply(
      "(uint32 1, [(('A', 'v', 'p', 's'), [('m', 800, 600, 60.0, 1.0, [1.0], @a{sv} {})], "
      "@a{sv} {})], [(0, 0, 1.0, uint32 0, true, [('A', 'v', 'p', 's')], @a{sv} {})], "
      "@a{sv} {})");
  EXPECT_FALSE(spannedLayoutFromMutterState(noMode.get()).ok());
}

TEST(SpannedLayoutTest, DescribesTheLayoutWithTheTargetMarked) {
  const auto layout =
      spannedLayoutOf({{"DUMMY0", 0, 0, 1920, 1080}, {"DUMMY1", 1920, 0, 1280, 1024}}, "RandR");
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(describeSpannedLayout(*layout),
            (std::vector<std::string>{"2 monitors, 3200x1080 from RandR",
                                      "screen 1 \"DUMMY0\": 1920x1080 at (0,0)",
                                      "screen 2 \"DUMMY1\": 1280x1024 at (1920,0), the one a run paints"}));
}

}  // namespace

}  // namespace mureval
