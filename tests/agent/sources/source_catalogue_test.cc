/*
 * Checks how a source is chosen by name, how the catalogue's rows resolve, and the helpers they
 * lean on: stamped names, the custom source and the host lookups. The tests run on a fake platform
 * whose clock, environment and queued responses are set first and whose records are read
 * afterwards. Expected stamps are in UTC, which the support code sets for the whole test binary.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "agent/sources/source_catalogue.h"
#include "agent/sources/sources.h"
#include "tests/agent/sources/source_test_support.h"

namespace mureval {

// Case and surrounding spaces count, and the unmatched texts here, the empty one included, fall
// back to Bing. The "Bing Daily Image" row therefore passes by match or by fallback alike.
TEST(SelectSourceTest, MatchesTheThreeNamesExactly) {
  const struct {
    const char* text;
    SourceKind want;
  } kCases[] = {
      {"National Geographic", SourceKind::kNatGeo},
      {"Reddit", SourceKind::kReddit},
      {"Other ...", SourceKind::kCustom},
      {"Bing Daily Image", SourceKind::kBing},
      {"", SourceKind::kBing},
      {"national geographic", SourceKind::kBing},
      {"reddit", SourceKind::kBing},
      {"REDDIT", SourceKind::kBing},
      {"Reddit ", SourceKind::kBing},
      {" Reddit", SourceKind::kBing},
      {"Other...", SourceKind::kBing},
      {"Other \xE2\x80\xA6", SourceKind::kBing},  // an ellipsis character
      {"Other", SourceKind::kBing},
      {"National", SourceKind::kBing},
      {"Bing", SourceKind::kBing},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(selectSource(c.text), c.want);
  }
}

// Each row of the catalogue is selected by its own name, resolves by asking
// for its own document (the custom source asks for none), and is the row
// sourceEntry finds for its kind.
TEST(SourceCatalogueTest, EveryRowIsSelectedAndResolvedByItsOwnName) {
  const auto catalogue = sourceCatalogue();
  ASSERT_EQ(catalogue.size(), 4u);
  EXPECT_EQ(catalogue.front().kind, SourceKind::kBing);
  for (const SourceEntry& entry : catalogue) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(selectSource(entry.name), entry.kind);
    // Addresses are compared, so sourceEntry must refer to the very row the catalogue shows;
    // returning a row of a copied table would fail.
    EXPECT_EQ(&sourceEntry(entry.kind), &entry);
    FakePlatformServices platform;
    // An empty body is enough, since the outcome is discarded and only the requested address is
    // examined.
    platform.responses.push_back(bodyResponse(""));
    (void)entry(platform, SourceInputs{"http://127.0.0.1/x.jpg", "/r/walls", {}});
    std::vector<std::optional<std::string>> wantFetched;
    if (entry.documentUrl) wantFetched.push_back(entry.documentUrl(platform, "/r/walls"));
    // Comparing whole lists also fixes the count: one address where documentUrl is set, none where
    // it is not.
    EXPECT_EQ(platform.fetchedUrls, wantFetched);
  }
  // The separator passed in stands only before the last name; the earlier ones are joined by a
  // comma and a space.
  EXPECT_EQ(quotedSourceNames(" or "),
            "\"Bing Daily Image\", \"National Geographic\", \"Reddit\" or \"Other ...\"");
  // Passing false leaves out the Bing name, which the call above lists first.
  EXPECT_EQ(quotedSourceNames(", ", false), "\"National Geographic\", \"Reddit\", \"Other ...\"");
}

// Fractions of a second are dropped, not rounded: 23:59:59.999 on 31 December 2019 gives
// 20191231_235959 and does not roll over into the new year.
TEST(TimestampedNameTest, AppendsLocalDateAndTime) {
  using namespace std::chrono;
  const struct {
    const char* name;
    system_clock::time_point when;
    const char* want;
  } kCases[] = {
      {"afternoon, leading zeros", fixedClock(), "nat_geo20200402_130509"},
      {"last second of a day", sys_days{year{2019} / December / 31} + hours{23} + minutes{59} +
                                   seconds{59} + milliseconds{999},
       "nat_geo20191231_235959"},
      {"midnight", sys_days{year{2021} / January / 1}, "nat_geo20210101_000000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    platform.clock = c.when;
    EXPECT_EQ(timestampedName(platform, "nat_geo"), c.want);
  }
  FakePlatformServices platform;
  // The clock is left unset, so only the length is checked: 8 date digits, an underscore and 6
  // time digits make 15.
  EXPECT_EQ(timestampedName(platform, "").size(), 15u);
}

TEST(CustomImageTest, HandsOnTheTextUnchangedWithoutFetching) {
  for (const char* url : {"", "  http://127.0.0.1/a.jpg  ", "not a url", "file:///tmp/a b.png"}) {
    SCOPED_TRACE(url);
    FakePlatformServices platform;
    platform.clock = fixedClock();
    // The result is a plain SourceResult, not an optional: even empty text or "not a url" yields
    // one, with no check of the address at this stage.
    const SourceResult result = resolveCustomImage(platform, sourceEntry(SourceKind::kCustom), url);
    EXPECT_EQ(result.imageUrl, url);
    EXPECT_EQ(result.fileName, "custom_image20200402_130509");
    EXPECT_TRUE(result.needsExtension);
    EXPECT_TRUE(platform.fetchedUrls.empty());
    EXPECT_EQ(platform.standardOutput, "");
    EXPECT_EQ(platform.standardError, "");
  }
}

// The same platform object is asked before and after its environment changes, so a host remembered
// from the first call would fail. Ports and IPv6 brackets must come through untouched.
TEST(HostsTest, EnvironmentOverridesEachHost) {
  FakePlatformServices platform;
  EXPECT_EQ(bingHost(platform), "www.bing.com");
  EXPECT_EQ(natGeoHost(platform), "www.nationalgeographic.com");
  EXPECT_EQ(redditHost(platform), "www.reddit.com");

  platform.environment = {{"MUREVAL_BING_HOST", "127.0.0.1:8443"},
                          {"MUREVAL_NATGEO_HOST", "[::1]:8080"},
                          {"MUREVAL_REDDIT_HOST", "localhost"}};
  EXPECT_EQ(bingHost(platform), "127.0.0.1:8443");
  EXPECT_EQ(natGeoHost(platform), "[::1]:8080");
  EXPECT_EQ(redditHost(platform), "localhost");

  // An empty value names no host: the built-in one stays.
  platform.environment = {{"MUREVAL_BING_HOST", ""}};
  EXPECT_EQ(bingHost(platform), "www.bing.com");
}

}  // namespace mureval
