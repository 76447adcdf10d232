/*
 * Drives resolveRedditImage with listings queued on a fake platform and compares the address, the
 * file name and the console text. Usable listings must give the post's address and a name cut from
 * that address, with nothing logged. Unusable ones must give no result and exactly one console
 * entry, whose wording depends on whether the body failed as a document or merely held no fitting
 * post.
 */
#include <gtest/gtest.h>

#include "agent/sources/sources.h"
#include "tests/agent/sources/source_test_support.h"

namespace mureval {

namespace {
const SourceEntry& reddit() { return sourceEntry(SourceKind::kReddit); }
}  // namespace

TEST(RedditImageTest, StoresTheTopPostUnderItsLastComponent) {
  FakePlatformServices platform;
  platform.clock = fixedClock();
  platform.responses.push_back(bodyResponse(readFixture("reddit_listing.json")));
  const auto result = resolveRedditImage(platform, reddit(), "/r/wallpapers", RetryPolicy{});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->imageUrl, "https://i.redd.it/7tq2desert.jpg");
  EXPECT_EQ(result->fileName, "7tq2desert.jpg");
  EXPECT_FALSE(result->needsExtension);
  EXPECT_EQ(platform.standardError, "");
  EXPECT_EQ(platform.standardOutput, "");
}

TEST(RedditImageTest, FileNameKeepsEscapesAndTheChosenHost) {
  const struct {
    const char* url;
    const char* wantName;
  } kCases[] = {
      {"https://cdn.example/a/b/photo.png", "photo.png"},
      {"http://127.0.0.1:1/my%20wall.gif", "my%20wall.gif"},
      {"https://x/.jpg", ".jpg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    FakePlatformServices platform;
    // The address is pasted into the JSON as it stands, so a new case with a quote or backslash
    // must already be escaped for JSON.
    platform.responses.push_back(bodyResponse(std::string(R"({"data":{"children":[{"data":{"url":")") +
                                              c.url + R"(","ups":3}}]}})"));
    const auto result = resolveRedditImage(platform, reddit(), "/r/wallpapers", RetryPolicy{});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->imageUrl, c.url);
    EXPECT_EQ(result->fileName, c.wantName);
  }
}

// A lone number is valid JSON yet counts as a parse error, while an object lacking data or
// children counts as a listing without images.
TEST(RedditImageTest, EachUnusableListingWritesItsMessage) {
  constexpr char kParse[] = "Error parsing Reddit JSON: empty or melformed data.";
  constexpr char kNoImage[] =
      "Error looking for image data in Subreddit. Couldn't find any URLs linking to images.";
  const struct {
    const char* name;
    // A C string ends at its first NUL, so the NUL case spells it as a JSON escape. The raw
    // literal leaves that escape for the JSON parser to decode.
    const char* body;
    const char* message;
  } kCases[] = {
      {"zero bytes", "", kParse},
      {"HTML page", "<html><body>blocked</body></html>", kParse},
      {"lone number", "3", kParse},
      {"no data", R"({"kind":"Listing"})", kNoImage},
      {"no children", R"({"kind":"Listing","data":{"dist":0}})", kNoImage},
      {"no image posts", R"({"data":{"children":[{"data":{"url":"https://x/a.gifv","ups":9}}]}})",
       kNoImage},
      {"only an image post without ups", R"({"data":{"children":[{"data":{"url":"https://x/a.jpg"}}]}})",
       kNoImage},
      {"only a name with NUL", R"({"data":{"children":[{"data":{"url":"https://x/a\u0000.jpg","ups":9}}]}})",
       kNoImage},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    platform.clock = fixedClock();
    platform.responses.push_back(bodyResponse(c.body));
    EXPECT_EQ(resolveRedditImage(platform, reddit(), "/r/wallpapers", RetryPolicy{}), std::nullopt);
    EXPECT_EQ(platform.fetchedUrls.size(), 1u);
    // The expected entry carries the time of fixedClock(), so the clock must be set before the
    // call. Equality also rules out a second message.
    EXPECT_EQ(platform.standardError, consoleEntry(c.message));
    EXPECT_EQ(platform.standardOutput, "");
  }
}

}  // namespace mureval
