/*
 * Checks how a download is repeated, in its document form and its image form, against a fake
 * platform that hands out queued responses and records fetches and waits. Each test queues
 * responses, makes the call, then compares the records with the policy, written as retry switch,
 * number of repeats and seconds to wait. Once the queue is empty, a fetch brings no data.
 */
#include "agent/fetch_with_retry.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform_services.h"

namespace mureval {

namespace {

Fetched noData(const char* why) { return FakePlatformServices::noData(why); }
Fetched body(Bytes bytes) { return FakePlatformServices::body(std::move(bytes)); }

// With retry on, a policy allows one fetch plus its count of repeats. The first repeat follows at
// once and each repeat is followed by a wait, even one that brought data: {true, 3, 5} with data
// at fetch 2 gives "FFS" and a single wait of 5.
TEST(FetchWithRetryTest, RepeatsOnlyWhileNoData) {
  const struct {
    const char* name;
    RetryPolicy policy;
    int firstWithData;  // 0: none
    size_t wantAttempts;
    std::vector<double> wantSleeps;
    const char* wantOrder;  // F: fetch, S: sleep; a wait follows every repeat
  } kCases[] = {
      {"data at once", {true, 10, 30}, 1, 1, {}, "F"},
      {"retry off", {false, 10, 30}, 0, 1, {}, "F"},
      {"retry off, data later", {false, 10, 30}, 2, 1, {}, "F"},
      {"count 0", {true, 0, 30}, 0, 1, {}, "F"},
      {"count negative", {true, -5, 30}, 0, 1, {}, "F"},
      {"first repeat", {true, 3, 5}, 2, 2, {5}, "FFS"},
      {"last repeat", {true, 3, 5}, 4, 4, {5, 5, 5}, "FFSFSFS"},
      {"never", {true, 3, 5}, 0, 4, {5, 5, 5}, "FFSFSFS"},
      {"interval 0", {true, 2, 0}, 0, 3, {0, 0}, "FFSFS"},
      {"defaults, never", {}, 0, 11, std::vector<double>(10, 30), "FFSFSFSFSFSFSFSFSFSFS"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool imageForm : {false, true}) {
      SCOPED_TRACE(imageForm ? "image form" : "document form");
      // Made anew for each form, since a call uses up the queue and adds to the records.
      FakePlatformServices platform;
      // A firstWithData of 4 queues three failures and then the body; 0 queues nothing, so every
      // fetch fails.
      for (int i = 1; i < c.firstWithData; ++i) platform.responses.push_back(noData("down"));
      if (c.firstWithData > 0) platform.responses.push_back(body({0xFF}));
      const bool gotData =
          imageForm ? fetchImageWithRetry(platform, "http://127.0.0.1/a", c.policy).has_value()
                    : fetchWithRetry(platform, "http://127.0.0.1/a", c.policy).ok();
      // Data queued beyond the allowed attempts is not reached: "retry off, data later" has it at
      // fetch 2 but makes only one.
      EXPECT_EQ(gotData, c.firstWithData > 0 && c.firstWithData <= int(c.wantAttempts));
      EXPECT_EQ(platform.fetchedUrls.size(), c.wantAttempts);
      EXPECT_EQ(platform.sleptSeconds, c.wantSleeps);
      EXPECT_EQ(platform.fetchesAndSleeps, c.wantOrder);
    }
  }
}

TEST(FetchWithRetryTest, KeepsOnlyTheLastAttemptsError) {
  FakePlatformServices platform;
  platform.responses = {noData("first"), body({'{', '}'})};
  const Result<Bytes> recovered = fetchWithRetry(platform, "http://127.0.0.1/a", {true, 3, 5});
  ASSERT_TRUE(recovered.ok()) << recovered.message();
  EXPECT_EQ(*recovered, (Bytes{'{', '}'}));
  EXPECT_EQ(recovered.message(), "");  // the first attempt's error is gone

  // Two repeats make three fetches, so "third" is the error of the last one.
  platform.responses = {noData("first"), noData("second"), noData("third")};
  const Result<Bytes> failed = fetchWithRetry(platform, "http://127.0.0.1/a", {true, 2, 5});
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "third");
}

// An empty body is data: it ends the repeats and is handed back as is.
TEST(FetchWithRetryTest, EmptyBodyIsData) {
  FakePlatformServices platform;
  platform.responses = {body({})};
  // The default policy would allow ten repeats, so the single fetch below shows that the empty
  // body ended them.
  const Result<Bytes> fetched = fetchWithRetry(platform, "http://127.0.0.1/a", {});
  ASSERT_TRUE(fetched.ok()) << fetched.message();
  EXPECT_EQ(*fetched, Bytes{});
  EXPECT_EQ(platform.fetchedUrls.size(), 1u);
  EXPECT_TRUE(platform.sleptSeconds.empty());
}

// A document longer than its limit is no data, and is fetched again; a picture
// of that size is data.
TEST(FetchWithRetryTest, DocumentsHaveTheirOwnLimit) {
  // The limit itself is still accepted; one byte more is not.
  for (const std::size_t size : {kMaxDocumentBytes, kMaxDocumentBytes + 1}) {
    SCOPED_TRACE(size);
    const bool fits = size <= kMaxDocumentBytes;
    FakePlatformServices platform;
    // Three bodies cover the longer case: the document's fetch and its one repeat take two, and
    // the picture takes the third.
    platform.responses = {body(Bytes(size)), body(Bytes(size)), body(Bytes(size))};
    const Result<Bytes> document = fetchWithRetry(platform, "http://127.0.0.1/a", {true, 1, 0});
    EXPECT_EQ(document.ok(), fits);
    if (!fits) {
      EXPECT_EQ(document.message(), "document longer than the limit");
    }
    EXPECT_EQ(platform.fetchedUrls.size(), fits ? 1u : 2u);
    EXPECT_TRUE(fetchImageWithRetry(platform, "http://127.0.0.1/a", {true, 1, 0}).has_value());
  }
}

// An absent URL is fetched like any other and simply brings no data.
TEST(FetchWithRetryTest, AbsentUrlIsAFetchWithoutData) {
  FakePlatformServices platform;
  // One repeat gives two fetches, both recorded without a URL, and one wait of 2 seconds.
  EXPECT_FALSE(fetchImageWithRetry(platform, std::nullopt, {true, 1, 2}).has_value());
  EXPECT_EQ(platform.fetchedUrls,
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(platform.sleptSeconds, std::vector<double>{2});
}

}  // namespace

}  // namespace mureval
