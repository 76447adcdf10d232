/*
 * Runs tables of literal replies and names through the text side of the sway backend, with no sway
 * running. Two tests feed JSON to the parsers for the output list and for command results, and the
 * third builds the background command that would be sent. The functions share no state here, so
 * the rows may stand in any order, and each loop names its row in a trace.
 */
#include "platform/linux/desktop/sway/sway_messages.h"

#include <gtest/gtest.h>

namespace mureval {

namespace {

// The result is ordered by x, not by the reply: DP-2 at 1920 is listed first yet comes after eDP-1
// at 0. An entry needs a string name and a boolean active of true, so "yes" or a name of 7 drops
// it. A missing rect, or the numbers 1e3 and 99999999999, gives 0 and keeps the entry.
TEST(ParseSwayOutputsTest, KeepsActiveOutputsLeftToRight) {
  const struct {
    const char* name;
    const char* reply;
    // An empty list and nullopt differ: "[]" is a valid reply with no outputs, while text that is
    // no JSON array is a failure.
    std::optional<std::vector<Screen>> want;
  } kCases[] = {
      {"two active around an inactive",
       R"([{"name":"DP-2","active":true,"rect":{"x":1920,"y":0,"width":2560,"height":1440}},
           {"name":"HDMI-A-1","active":false,"rect":{"x":0,"y":0,"width":0,"height":0}},
           {"name":"eDP-1","active":true,"rect":{"x":0,"y":0,"width":1920,"height":1080}}])",
       std::vector<Screen>{{"eDP-1", 0, 0, 1920, 1080}, {"DP-2", 1920, 0, 2560, 1440}}},
      // sway 1.10's reply on two headless outputs: the one on the right first.
      {"listed right to left",
       R"([{"id":4,"type":"output","name":"HEADLESS-2","active":true,"primary":false,
            "rect":{"x":1920,"y":0,"width":1920,"height":1080}},
           {"id":3,"type":"output","name":"HEADLESS-1","active":true,"primary":false,
            "rect":{"x":0,"y":0,"width":1920,"height":1080}}])",
       std::vector<Screen>{{"HEADLESS-1", 0, 0, 1920, 1080}, {"HEADLESS-2", 1920, 0, 1920, 1080}}},
      {"none", "[]", std::vector<Screen>{}},
      {"odd entries skipped",
       R"([1, {"active":true}, {"name":7,"active":true}, {"name":"A","active":"yes"},
           {"name":"B","active":true,"rect":{"x":1e3,"y":99999999999,"width":"1"}},
           {"name":"C","active":true}])",
       std::vector<Screen>{{"B", 0, 0, 0, 0}, {"C", 0, 0, 0, 0}}},
      {"not an array", R"({"name":"A","active":true})", std::nullopt},
      {"not JSON", "[{\"name\":", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseSwayOutputs(c.reply), c.want);
  }
}

// Success must be the boolean true in each entry, so the string "true", a missing key and an empty
// array all count as errors.
TEST(ParseSwayCommandReplyTest, SucceedsOnlyWhenEveryCommandDid) {
  const struct {
    const char* reply;
    bool wantError;
    // Looked for as a part of the message. An empty string is found in every text, so those rows
    // check only ok().
    const char* wantInMessage;
  } kCases[] = {
      {R"([{"success":true}])", false, ""},
      {R"([{"success":true},{"success":true}])", false, ""},
      {R"([{"success":true},{"success":false,"error":"Invalid output"}])", true,
       "Invalid output"},
      {R"([{"success":false,"parse_error":true,"error":"Unknown command"}])", true,
       "Unknown command"},
      {R"([{"success":"true"}])", true, ""},
      {R"([{}])", true, ""},
      {R"([])", true, ""},
      {R"({"success":true})", true, ""},
      {"not json", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reply);
    const Status status = parseSwayCommandReply(c.reply);
    ASSERT_EQ(status.ok(), !c.wantError);
    EXPECT_NE(status.message().find(c.wantInMessage), std::string::npos) << status.message();
  }
}

// Odd characters are refused, not escaped. sway would read * as all outputs and ; as the start of
// another command, and it expands the path as a shell would. The path must also be absolute.
TEST(SwayBackgroundCommandTest, OnlyPlainNamesAndPathsAreSent) {
  const struct {
    const char* output;
    const char* path;
    std::optional<std::string> want;
  } kCases[] = {
      {"HEADLESS-2", "/home/u/.cache/mureval/wallpaper-HEADLESS-2.png",
       R"(output "HEADLESS-2" bg "/home/u/.cache/mureval/wallpaper-HEADLESS-2.png" fill)"},
      {"eDP-1", "/run/user/1000/mureval/wallpaper-eDP-1", 
       R"(output "eDP-1" bg "/run/user/1000/mureval/wallpaper-eDP-1" fill)"},
      {"HDMI-A-1\" bg /x fill; exit", "/c/w.png", std::nullopt},
      {"*", "/c/w.png", std::nullopt},
      {"DP 1", "/c/w.png", std::nullopt},
      {"$out", "/c/w.png", std::nullopt},
      {"", "/c/w.png", std::nullopt},
      {"DP-1", "/c/$(touch x).png", std::nullopt},
      {"DP-1", "/c/`touch x`.png", std::nullopt},
      {"DP-1", "/c/my walls/w.png", std::nullopt},
      {"DP-1", "/c/it's.png", std::nullopt},
      {"DP-1", "/c/a\"b.png", std::nullopt},
      {"DP-1", "/c/a;b,c.png", std::nullopt},
      {"DP-1", "~/w.png", std::nullopt},
      {"DP-1", "relative/w.png", std::nullopt},
      {"DP-1", "/c/caf\u00e9.png", std::nullopt},
      {"DP-1", "/c/a\nb.png", std::nullopt},
  };
  for (const auto& c : kCases) {
    // Both words go into the trace because many rows share one of them.
    SCOPED_TRACE(std::string(c.output) + " " + c.path);
    EXPECT_EQ(swayBackgroundCommand(c.output, c.path), c.want);
  }
}

}  // namespace

}  // namespace mureval
