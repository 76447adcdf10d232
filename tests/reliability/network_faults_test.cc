// fetchWithRetry through the real platform and libcurl against a server that
// misbehaves on purpose. Every fault is an attempt without data: the call
// repeats it exactly retryCount times, waits after each repeat, and returns
// no data with the last attempt's error, in bounded time. The server counts
// the attempts, so a hidden extra request (a retry inside the client, a
// followed redirect to another scheme) shows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "agent/fetch_with_retry.h"
#include "platform/linux/linux_platform_services.h"
#include "tests/platform/linux/platform_test_support.h"
#include "platform/platform_services_wrapper.h"
#include "tests/reliability/reliability_support.h"

namespace mureval {

namespace {

using platform_test::ScopedEnv;
using platform_test::TempDir;
using reliability::FaultServer;

// Handed to the real platform as its body limit. The tests ask for exactly this size, which must
// succeed, and for one byte more, which must fail.
constexpr std::size_t kMaxBody = 1024 * 1024;
// Shorter than the 3 s between bytes in the drip case, so that a transfer that trickles counts as
// stalled too.
constexpr long kStallSeconds = 2;

// The real platform, with its fetches counted and its waits recorded instead of slept.
class CountingPlatform : public PlatformServicesWrapper {
 public:
  using PlatformServicesWrapper::PlatformServicesWrapper;
  // Counts attempts as the retry code makes them. The server's own count is separate, and
  // comparing the two reveals requests added below this level.
  Fetched fetchURL(const std::optional<std::string>& url) override {
    ++fetches;
    return target().fetchURL(url);
  }
  void sleepForSeconds(double seconds) override { slept.push_back(seconds); }

  int fetches = 0;
  std::vector<double> slept;
};

class NetworkFaultsTest : public testing::Test {
 protected:
  // The servers and certificates are made once and shared. Each faulty certificate has a single
  // thing wrong: "other" is in the bundle used with it but names another host, and "untrusted"
  // names the right address but is in no bundle the tests use.
  static void SetUpTestSuite() {
    temp_ = new TempDir;
    const auto trusted = reliability::makeCertificate(temp_->path(), "trusted", "IP:127.0.0.1");
    const auto otherName =
        reliability::makeCertificate(temp_->path(), "other", "DNS:other.test");
    const auto untrusted =
        reliability::makeCertificate(temp_->path(), "untrusted", "IP:127.0.0.1");
    trustedBundle_ = trusted[0];
    otherBundle_ = otherName[0];
    plain_ = new FaultServer(*temp_ / "plain.log");
    tlsTrusted_ = new FaultServer(*temp_ / "trusted.log", trusted);
    tlsOtherName_ = new FaultServer(*temp_ / "other.log", otherName);
    tlsUntrusted_ = new FaultServer(*temp_ / "untrusted.log", untrusted);
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete tlsTrusted_;
    delete tlsOtherName_;
    delete tlsUntrusted_;
    // Last, because the servers' logs lie in this folder.
    delete temp_;
  }

  // With a proxy variable set in the environment, requests could go through the proxy and its
  // answers would be tested in place of the server's. `proxies_` holds the settings for as long as
  // the fixture lives.
  NetworkFaultsTest() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      proxies_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }

  void SetUp() override {
    for (const FaultServer* server : {plain_, tlsTrusted_, tlsOtherName_, tlsUntrusted_}) {
      ASSERT_NE(server->port(), 0) << "a fault server did not start";
      // Clears what an earlier test left in the shared servers, so that counts start at zero. A
      // failed ASSERT in SetUp also keeps the test body from running.
      server->forget();
    }
  }

  static inline TempDir* temp_ = nullptr;
  static inline std::string trustedBundle_;
  static inline std::string otherBundle_;
  static inline FaultServer* plain_ = nullptr;
  static inline FaultServer* tlsTrusted_ = nullptr;
  static inline FaultServer* tlsOtherName_ = nullptr;
  static inline FaultServer* tlsUntrusted_ = nullptr;

  std::vector<std::unique_ptr<ScopedEnv>> proxies_;
  // Dereferences `temp_`, which is valid because SetUpTestSuite runs before the first fixture
  // object is built.
  LinuxPlatformServices real_{*temp_ / "prefs.plist",
                              HttpLimits{5, kStallSeconds, kMaxBody}};
  CountingPlatform platform_{real_};
};

std::string number(std::size_t n) { return std::to_string(n); }

TEST_F(NetworkFaultsTest, EveryFaultIsNoDataAfterTheRepeatsInBoundedTime) {
  enum Server { kPlain, kOtherName, kUntrusted, kRefused };
  const struct {
    const char* name;
    Server server;
    std::string target;
    int requestsPerAttempt;  // at the server; -1: not counted
    int connectionsPerAttempt;
    // The stall cases allow each attempt the stall time and some slack: 3 * (2 + 2) = 12 s for
    // silence and 3 * (2 + 4) = 18 s for the drip.
    double maxSeconds;  // for all three attempts
  } kCases[] = {
      {"refused connection", kRefused, "/image", -1, -1, 5},
      {"reset in the body", kPlain, "/reset/5000", 1, 1, 5},
      {"body shorter than its length", kPlain, "/short/5000", 1, 1, 5},
      {"accepts, never answers", kPlain, "/silent", 1, 1, 3 * (kStallSeconds + 2)},
      {"a byte every 3 s", kPlain, "/drip/3", 1, 1, 3 * (kStallSeconds + 4)},
      {"500", kPlain, "/status/500", 1, 1, 5},
      {"503", kPlain, "/status/503", 1, 1, 5},
      {"429", kPlain, "/status/429", 1, 1, 5},
      {"redirect loop", kPlain, "/loop", 11, 11, 5},
      {"chain of 11 redirects", kPlain, "/chain/11", 11, 11, 5},
      {"redirect to file://", kPlain, "/to-file", 1, 1, 5},
      {"redirect to ftp://", kPlain, "/to-ftp", 1, 1, 5},
      {"redirect to gopher://", kPlain, "/to-gopher", 1, 1, 5},
      {"body over the limit", kPlain, "/big/" + number(kMaxBody + 1), 1, 1, 5},
      {"chunked body over the limit", kPlain, "/chunked/" + number(kMaxBody + 1), 1, 1, 5},
      {"64 MiB after gzip", kPlain, "/gzip/" + number(64 * kMaxBody), 1, 1, 10},
      {"certificate for another name", kOtherName, "/big/5", 0, 1, 5},
      {"self-signed, not in the bundle", kUntrusted, "/big/5", 0, 1, 5},
  };
  // Two repeats after the first attempt make three fetches, with a wait of 30 after each repeat.
  // The waits are recorded and not slept, so they do not count towards the time limit.
  const RetryPolicy policy{true, 2, 30};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FaultServer* server = c.server == kOtherName   ? tlsOtherName_
                          : c.server == kUntrusted ? tlsUntrusted_
                                                   : plain_;
    server->forget();
    // The refused case takes a port where nothing listens and ignores the target in its row;
    // `server` is then just a placeholder whose counts are not checked.
    const std::string url = c.server == kRefused
                                ? "http://127.0.0.1:" + number(reliability::closedPort()) + "/x"
                                : server->url(c.target);
    // The server with the wrong name gets its own bundle, so its certificate is accepted as such
    // and the name is the one reason to fail. The untrusted server is tried against a bundle that
    // lacks its certificate.
    const ScopedEnv bundle("CURL_CA_BUNDLE",
                           c.server == kOtherName ? otherBundle_ : trustedBundle_);
    // A new one for each case, so that fetches and waits start from nothing.
    CountingPlatform platform(real_);

    const auto started = std::chrono::steady_clock::now();
    const Result<Bytes> fetch = fetchWithRetry(platform, url, policy);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

    EXPECT_FALSE(fetch.ok());
    EXPECT_FALSE(fetch.message().empty());
    EXPECT_EQ(platform.fetches, 3);
    EXPECT_EQ(platform.slept, (std::vector<double>{30, 30}));
    EXPECT_LT(took.count(), c.maxSeconds);
    // A redirect loop costs 11 requests an attempt, the first and ten followed, so 33 in all. A
    // rejected certificate ends the handshake before a request is sent: three connections, no
    // requests.
    if (c.requestsPerAttempt >= 0) {
      EXPECT_EQ(server->requests().size(), static_cast<std::size_t>(3 * c.requestsPerAttempt));
      EXPECT_EQ(server->connections(), 3 * c.connectionsPerAttempt);
    }
  }
}

// The same routes just inside their limits bring data, so the faults above
// fail for what they break and not for the route or the set-up.
TEST_F(NetworkFaultsTest, JustInsideTheLimitsThereIsData) {
  const ScopedEnv bundle("CURL_CA_BUNDLE", trustedBundle_);
  const struct {
    const char* name;
    std::string url;
    std::size_t wantBytes;
    std::size_t wantRequests;
  } kCases[] = {
      {"chain of 10 redirects", plain_->url("/chain/10"), 3, 11},
      {"body at the limit", plain_->url("/big/" + number(kMaxBody)), kMaxBody, 1},
      {"chunked body at the limit", plain_->url("/chunked/" + number(kMaxBody)), kMaxBody, 1},
      {"gzip decoding to the limit", plain_->url("/gzip/" + number(kMaxBody)), kMaxBody, 1},
      {"trusted certificate", tlsTrusted_->url("/big/5"), 5, 1},
  };
  const RetryPolicy policy{true, 2, 30};
  // Success on the first attempt must end the call at once, with one fetch and no wait, although
  // the policy would allow two repeats.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plain_->forget();
    tlsTrusted_->forget();
    CountingPlatform platform(real_);
    const Result<Bytes> fetch = fetchWithRetry(platform, c.url, policy);
    ASSERT_TRUE(fetch.ok()) << fetch.message();  // data, and so no error
    EXPECT_EQ(fetch->size(), c.wantBytes);
    EXPECT_EQ(platform.fetches, 1);
    EXPECT_TRUE(platform.slept.empty());
    // A case talks to one of the two servers and the other adds 0, so the sum works for both.
    EXPECT_EQ(plain_->requests().size() + tlsTrusted_->requests().size(), c.wantRequests);
  }
}

// A fault that clears on the second repeat: the data of that attempt, no
// error, and the wait after it, as after every repeat.
TEST_F(NetworkFaultsTest, AFaultThatClearsGivesTheDataOfTheLaterAttempt) {
  const ScopedEnv bundle("CURL_CA_BUNDLE", trustedBundle_);
  class FlakyPlatform : public CountingPlatform {
   public:
    using CountingPlatform::CountingPlatform;
    std::string broken, working;
    Fetched fetchURL(const std::optional<std::string>&) override {
      // The argument is chosen before the base class raises the counter: `fetches` is 0 and 1 for
      // the broken address and 2 for the working one. The address given by the caller is ignored.
      return CountingPlatform::fetchURL(fetches < 2 ? broken : working);
    }
  } platform(real_);
  platform.broken = plain_->url("/reset/100");
  platform.working = plain_->url("/big/7");
  // Five repeats are allowed but the second brings data, so the remaining three must not happen.
  const Result<Bytes> fetch = fetchWithRetry(platform, "http://unused.invalid/", {true, 5, 4});
  ASSERT_TRUE(fetch.ok()) << fetch.message();  // data, and so no error
  EXPECT_EQ(fetch->size(), 7u);
  EXPECT_EQ(platform.fetches, 3);
  EXPECT_EQ(platform.slept, (std::vector<double>{4, 4}));
  // The server's list confirms the order and shows that no request followed the one that worked.
  EXPECT_EQ(plain_->requests(), (std::vector<std::string>{"/reset/100", "/reset/100", "/big/7"}));
}

}  // namespace

}  // namespace mureval
