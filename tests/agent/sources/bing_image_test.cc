/*
 * Feeds canned response bodies to resolveBingImage through a fake platform and checks the image
 * address, the file name and the console text that come out. The clock is fixed before each call,
 * because the expected file name carries a date and time. A body that gives no address has to end
 * in nullopt with one parse message, after a single fetch.
 */
#include <gtest/gtest.h>

#include "agent/sources/sources.h"
#include "tests/agent/sources/source_test_support.h"

namespace mureval {

namespace {

class BingImageTest : public testing::Test {
 protected:
  BingImageTest() { platform_.clock = fixedClock(); }

  // The body is queued before the call, and it is the one response this helper supplies.
  std::optional<SourceResult> resolveWith(std::string_view body) {
    platform_.responses.push_back(bodyResponse(body));
    return resolveBingImage(platform_, sourceEntry(SourceKind::kBing), RetryPolicy{});
  }

  // GoogleTest builds a new fixture for each test, so recorded URLs and console text do not carry
  // over.
  FakePlatformServices platform_;
};

}  // namespace

TEST_F(BingImageTest, ImageUrlIsPlainHttpOnTheSameHost) {
  // The value includes a port, and the expected address keeps it: host and port both go in front
  // of the path.
  platform_.environment["MUREVAL_BING_HOST"] = "127.0.0.1:8443";
  const auto result = resolveWith(readFixture("bing_archive.json"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->imageUrl,
            "http://127.0.0.1:8443/th?id=OHR.LaDigue_EN-US7878813025_1920x1080.jpg"
            "&rf=LaDigue_1920x1080.jpg&pid=hp");
  EXPECT_EQ(result->fileName, "bing_daily20200402_130509");
  EXPECT_TRUE(result->needsExtension);
  EXPECT_EQ(platform_.fetchedUrls.size(), 1u);
  EXPECT_EQ(platform_.standardError, "");
  EXPECT_EQ(platform_.standardOutput, "");
}

TEST_F(BingImageTest, UrlTextIsAppendedUnchanged) {
  // The blank stays a blank and %41 does not become A. The second image must not be used.
  const auto result = resolveWith(R"({"images":[{"url":"/th?id=a b&x=%41"},{"url":"/no"}]})");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->imageUrl, "http://www.bing.com/th?id=a b&x=%41");
  EXPECT_EQ(result->fileName, "bing_daily20200402_130509");
}

TEST(BingParseTest, UnusableDocumentWritesTheParseMessage) {
  const struct {
    const char* name;
    const char* body;
  } kCases[] = {
      {"zero bytes", ""},
      {"HTML error page", "<html><head><title>503</title></head></html>"},
      {"top level an array", R"([{"url":"/a.jpg"}])"},
      {"images empty", R"({"images":[]})"},
      {"url not a text", R"({"images":[{"url":false}]})"},
      {"url naming another host", R"({"images":[{"url":"@127.0.0.1:9/x.png"}]})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case keeps the fetch count at 1 and the error text down to one
    // message.
    FakePlatformServices platform;
    platform.clock = fixedClock();
    platform.responses.push_back(bodyResponse(c.body));
    EXPECT_EQ(resolveBingImage(platform, sourceEntry(SourceKind::kBing), RetryPolicy{}), std::nullopt);
    EXPECT_EQ(platform.fetchedUrls.size(), 1u);
    EXPECT_EQ(platform.standardError,
              consoleEntry("Error parsing Bing JSON: empty or melformed data."));
    EXPECT_EQ(platform.standardOutput, "");
  }
}

}  // namespace mureval
