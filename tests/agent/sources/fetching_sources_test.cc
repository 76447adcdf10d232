/*
 * Checks what the Bing, National Geographic and Reddit sources have in common: the URL each one
 * requests and what it reports when the download fails. The tests reach them through
 * resolveFetchingSource, which takes the source kind, so one table can cover all three. The fake
 * platform supplies environment and responses, which must be set before the call, and records
 * fetched URLs, sleeps and output. The error destination is process-wide state, so the test that
 * changes it must put it back, or later tests would find their entries missing from standard
 * error.
 */
#include <gtest/gtest.h>

#include <map>

#include "agent/log_destinations.h"
#include "agent/sources/sources.h"
#include "tests/agent/sources/source_test_support.h"

namespace mureval {

namespace {

// Typed out rather than taken from the catalogue, so that a changed message fails here.
constexpr char kBingDownload[] = "Error: could not download Bing JSON with Daily Image URL.";
constexpr char kNatGeoDownload[] =
    "Error: could not download National Geo webpage to fetch image URL";
constexpr char kRedditDownload[] = "Error: could not download Reddit JSON with posts list.";

// Restores the process-wide error destination after a test that sets it.
class ErrorDestinationGuard {
 public:
  explicit ErrorDestinationGuard(std::string path) { errorLogFileName = std::move(path); }
  // Clears the destination rather than bringing back an earlier value, so it must have been empty
  // before. Being a destructor, it also runs when a failed ASSERT leaves the test early.
  ~ErrorDestinationGuard() { errorLogFileName.clear(); }
};

}  // namespace

// Each fetching source asks once for its document, at the URL built from its host.
TEST(SourceRequestTest, BuildsEachDocumentUrl) {
  const struct {
    const char* name;
    SourceKind source;
    const char* subreddit;
    std::map<std::string, std::string> environment;
    const char* wantUrl;
  } kCases[] = {
      {"Bing", SourceKind::kBing, "", {},
       "https://www.bing.com/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US"},
      {"Bing, own host", SourceKind::kBing, "", {{"MUREVAL_BING_HOST", "127.0.0.1:8443"}},
       "https://127.0.0.1:8443/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US"},
      {"National Geographic", SourceKind::kNatGeo, "", {},
       "http://www.nationalgeographic.com/photography/photo-of-the-day/"},
      {"National Geographic, own host", SourceKind::kNatGeo, "",
       {{"MUREVAL_NATGEO_HOST", "127.0.0.1:9000"}},
       "http://127.0.0.1:9000/photography/photo-of-the-day/"},
      {"Reddit, default subreddit", SourceKind::kReddit, "/r/wallpapers", {},
       "http://www.reddit.com/r/wallpapers/top.json?limit=10"},
      {"Reddit, subreddit without a slash", SourceKind::kReddit, "r/EarthPorn", {},
       "http://www.reddit.comr/EarthPorn/top.json?limit=10"},
      {"Reddit, text taken unchanged", SourceKind::kReddit, "/r/a b?x", {},
       "http://www.reddit.com/r/a b?x/top.json?limit=10"},
      {"Reddit, own host", SourceKind::kReddit, "/r/wallpapers",
       {{"MUREVAL_REDDIT_HOST", "127.0.0.1:9001"}, {"MUREVAL_BING_HOST", "127.0.0.1:1"}},
       "http://127.0.0.1:9001/r/wallpapers/top.json?limit=10"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatformServices platform;
    platform.environment = c.environment;
    // An empty body is enough, because only the request matters here and the result is discarded.
    platform.responses.push_back(bodyResponse(""));
    const RetryPolicy policy;
    (void)resolveFetchingSource(c.source, platform, policy, c.subreddit);
    // Must be an ASSERT, since the next line reads element 0.
    ASSERT_EQ(platform.fetchedUrls.size(), 1u);
    EXPECT_EQ(platform.fetchedUrls[0], c.wantUrl);
  }
}

// A failed download, whatever the attempts inside the fetch, ends the source
// with exactly one entry: its download message on standard error.
TEST(SourceFailureTest, FailedDownloadWritesOneEntry) {
  const struct {
    const char* name;
    SourceKind source;
    const char* message;
  } kSources[] = {
      {"Bing", SourceKind::kBing, kBingDownload},
      {"National Geographic", SourceKind::kNatGeo, kNatGeoDownload},
      {"Reddit", SourceKind::kReddit, kRedditDownload},
  };
  // The policy holds the retry switch, the number of repeats and the seconds between attempts.
  // {true, 2, 7} gives one first attempt and two repeats, so 3 fetches with a sleep of 7 before
  // each repeat. With the switch off, the 10 repeats are ignored. The last case queues no
  // responses and relies on the fake answering an empty queue with no data.
  const struct {
    const char* name;
    std::vector<Fetched> responses;
    RetryPolicy policy;
    size_t wantFetches;
    std::vector<double> wantSleeps;
  } kFetches[] = {
      {"no data, retry off", {FakePlatformServices::noData("refused")}, {false, 10, 30}, 1, {}},
      {"an HTTP error, no repeats",
       {FakePlatformServices::noData("HTTP status 404", 404)}, {true, 0, 30}, 1, {}},
      {"no data after every repeat", {}, {true, 2, 7}, 3, {7, 7}},
  };
  for (const auto& s : kSources) {
    for (const auto& f : kFetches) {
      SCOPED_TRACE(std::string(s.name) + ", " + f.name);
      FakePlatformServices platform;
      platform.clock = fixedClock();
      // Copied, because the same responses serve every source in the outer loop.
      platform.responses.assign(f.responses.begin(), f.responses.end());
      EXPECT_EQ(resolveFetchingSource(s.source, platform, f.policy), std::nullopt);
      EXPECT_EQ(platform.fetchedUrls.size(), f.wantFetches);
      EXPECT_EQ(platform.sleptSeconds, f.wantSleeps);
      EXPECT_EQ(platform.standardError, consoleEntry(s.message));
      EXPECT_EQ(platform.standardOutput, "");
    }
  }
}

TEST(SourceFailureTest, EntryGoesToTheErrorLogFile) {
  const std::string kLog = "/home/ann/.local/state/Logs/mureval/mureval.stderr.log";
  // Set before resolving, so that the entry goes to this file. The folder is added to the fake
  // file system for the same reason.
  const ErrorDestinationGuard guard(kLog);
  FakePlatformServices platform;
  platform.clock = fixedClock();
  platform.addFolder("/home/ann/.local/state/Logs/mureval");
  EXPECT_EQ(resolveFetchingSource(SourceKind::kReddit, platform, {false, 0, 0}), std::nullopt);
  // An entry starts with a line feed and has none at its end. The empty standard error below shows
  // that the file replaces the console instead of adding to it.
  EXPECT_EQ(platform.fileBytes(kLog), bytesOf("\n[2020-04-02 13:05:09.000] " +
                                              std::string(kRedditDownload)));
  EXPECT_EQ(platform.standardError, "");
  EXPECT_EQ(platform.standardOutput, "");
}

}  // namespace mureval
