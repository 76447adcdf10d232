/*
 * Feeds page bodies, from a stored fixture down to binary junk, through resolveNatGeoImage on a
 * fake platform that supplies a set clock and one queued response. The checks then read the result
 * and the fake's records of fetches and console output. The fixture's address is expected raw,
 * with the HTML escape for its ampersand still in it.
 */
#include <gtest/gtest.h>

#include "agent/sources/sources.h"
#include "tests/agent/sources/source_test_support.h"

namespace mureval {

using namespace std::string_literals;

// Whatever the page holds, a page that arrived is a success with the
// stamped name; only the address depends on the tag.
TEST(NatGeoImageTest, PageGivesAddressOrNone) {
  const struct {
    const char* name;
    std::string body;
    std::optional<std::string> wantUrl;
  } kCases[] = {
      {"page with the tag", readFixture("natgeo_page.html"),
       "https://images.example/pod/2020-04-02.jpg?w=1600&amp;h=900"},
      {"page without the tag", "<html><head><title>Moved</title></head></html>", std::nullopt},
      {"tag in another form", R"(<meta property="og:image" content="https://x/a.jpg" />)",
       std::nullopt},
      {"zero bytes", "", std::nullopt},
      {"not UTF-8", "\xFF\xFE<meta property=\"og:image\" content=\"https://x/a.jpg\"/>",
       std::nullopt},
      {"binary junk", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    platform.clock = fixedClock();
    platform.responses.push_back(bodyResponse(c.body));
    const auto result = resolveNatGeoImage(platform, sourceEntry(SourceKind::kNatGeo), RetryPolicy{});
    // Stops the test here on an empty optional, because the next lines dereference it.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->imageUrl, c.wantUrl);
    EXPECT_EQ(result->fileName, "nat_geo20200402_130509");
    EXPECT_TRUE(result->needsExtension);
    // One fetch means that a page without a usable tag is not retried.
    EXPECT_EQ(platform.fetchedUrls.size(), 1u);
    EXPECT_EQ(platform.standardError, "");
    EXPECT_EQ(platform.standardOutput, "");
  }
}

}  // namespace mureval
