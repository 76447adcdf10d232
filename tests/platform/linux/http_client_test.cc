#include "platform/linux/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "util/version.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::ChildProcess;
using platform_test::readFile;
using platform_test::runCommand;
using platform_test::ScopedEnv;
using platform_test::sourceDir;
using platform_test::TempDir;

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The local test server; "PORT <n>" on its first line tells where it listens.
class TestServer {
 public:
  // The files in tlsFiles follow the log path on the command line, certificate first and then key;
  // with none the server speaks plain HTTP.
  TestServer(const std::string& log, const std::vector<std::string>& tlsFiles = {}) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  sourceDir() + "/tests/platform/linux/http_test_server.py", log};
    argv.insert(argv.end(), tlsFiles.begin(), tlsFiles.end());
    process_ = std::make_unique<ChildProcess>(argv);
    // Waiting for this line means the port is known when the constructor returns. No line, or one
    // with another start, leaves port_ at 0, so callers must check port() before they build a URL.
    const auto line = process_->readLine();
    if (line && line->rfind("PORT ", 0) == 0) port_ = std::stoi(line->substr(5));
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

class HttpClientTest : public testing::Test {
 protected:
  // A proxy set on the machine would divert the loopback requests. This body runs after the
  // members are initialised, so the client already exists; clearing still works because the
  // variables are read at fetch time, as the proxy test shows.
  HttpClientTest() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      proxies_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }
  // The check sits here because a fatal failure in SetUp skips the test body, which would
  // otherwise fetch from port 0.
  void SetUp() override { ASSERT_NE(server_.port(), 0) << "the test server did not start"; }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  std::string requestLog() const { return readFile(log_); }

  TempDir temp_;
  std::vector<std::unique_ptr<ScopedEnv>> proxies_;
  // Declaration order matters: log_ is built from temp_ and server_ from log_. Destruction runs in
  // reverse, so the server goes before the folder it logs into.
  std::string log_ = temp_ / "requests.log";
  TestServer server_{log_};
  CurlHttpClient client_;
};

TEST_F(HttpClientTest, GivesWholeBodiesAndNoDataForErrors) {
  // An empty body is still data, so "" and nullopt are different expectations. Ten redirects are
  // followed; at the eleventh the fetch fails with 302, the status of the last response received.
  const struct {
    const char* path;
    std::optional<std::string> wantBody;
    long wantStatus;
  } kCases[] = {
      {"/ok", "hello", 200},
      {"/empty", "", 200},
      {"/status/404", std::nullopt, 404},
      {"/status/503", std::nullopt, 503},
      {"/status/400", std::nullopt, 400},
      {"/redirect/3", "done", 200},
      {"/redirect/10", "done", 200},
      {"/redirect/11", std::nullopt, 302},
      {"/to-file", std::nullopt, 302},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const Fetched result = client_.fetch(url(c.path));
    // This has to be fatal: the lines below dereference the body, which exists only when the fetch
    // succeeded.
    ASSERT_EQ(result.body.ok(), c.wantBody.has_value());
    if (c.wantBody) {
      EXPECT_EQ(textOf(*result.body), *c.wantBody);
    }
    EXPECT_EQ(result.body.message().empty(), c.wantBody.has_value());
    EXPECT_EQ(result.httpStatus, c.wantStatus);
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsNoDataWithoutStatus) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The port was left at 0, so bind let the kernel pick a free one. getsockname writes it back in
  // network byte order, hence the ntohs below.
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(probe);  // nothing listens on this port now

  const auto result =
      client_.fetch("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ok");
  EXPECT_FALSE(result.body.ok());
  EXPECT_FALSE(result.body.message().empty());
  EXPECT_EQ(result.httpStatus, 0);
}

TEST_F(HttpClientTest, MalformedUrlsAreNoDataAndSendNothing) {
  using namespace std::string_literals;
  const std::string ok = url("/ok");
  // The NUL case needs the s suffix, since a plain literal would end at the NUL and leave a valid
  // URL. The ftp and gopher cases name the live server's port, so a closed port cannot be the
  // reason they fail.
  const struct {
    const char* name;
    std::optional<std::string> url;
  } kCases[] = {
      {"absent", std::nullopt},
      {"empty", ""},
      {"blank", "   "},
      {"no scheme", "127.0.0.1/ok"},
      {"scheme only", "http://"},
      {"words", "not a url"},
      {"leading blank", " " + ok},
      {"space inside", url("/o k")},
      {"CR LF header", ok + "\r\nX-Injected: 1"},
      {"LF", ok + "\n"},
      {"NUL", ok + "\0tail"s},
      {"tab", ok + "\t"},
      {"DEL", ok + "\x7f"},
      {"file", "file:///etc/hostname"},
      {"ftp", "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/ok"},
      {"gopher", "gopher://127.0.0.1:" + std::to_string(server_.port()) + "/ok"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Fetched result = client_.fetch(c.url);
    EXPECT_FALSE(result.body.ok());
    EXPECT_FALSE(result.body.message().empty());
    EXPECT_EQ(result.httpStatus, 0);
  }
  // One check after the loop covers all cases, because the log gathers every request path the
  // server has seen.
  EXPECT_EQ(requestLog(), "");
  // The server does log requests that arrive.
  ASSERT_TRUE(client_.fetch(ok).body.ok());
  EXPECT_EQ(requestLog(), "/ok\n");
}

TEST_F(HttpClientTest, SendsItsUserAgent) {
  const auto result = client_.fetch(url("/user-agent"));
  ASSERT_TRUE(result.body.ok());
  EXPECT_EQ(textOf(*result.body), std::string("mureval/") + kMurevalVersion);
}

// The limit counts decoded bytes, whatever the encodings, and the buffer never
// grows past it, also when the announced length is that of the encoded body.
TEST_F(HttpClientTest, BodiesOverTheLimitAreNoDataAfterDecoding) {
  const CurlHttpClient small(HttpLimits{30, 60, 1000});
  const struct {
    const char* path;
    std::size_t wantSize;  // 0: no data
  } kCases[] = {
      {"/plain/1000", 1000},     {"/plain/1001", 0},        {"/gzip/1000", 1000},
      {"/gzip/1001", 0},         {"/gzip/5000000", 0},      {"/deflate/1000", 1000},
      {"/deflate/5000000", 0},   {"/gzip-gzip/1000", 1000}, {"/gzip-gzip/50000000", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const auto result = small.fetch(url(c.path));
    ASSERT_EQ(result.body.ok(), c.wantSize > 0);
    if (c.wantSize > 0) {
      EXPECT_EQ(textOf(*result.body), std::string(c.wantSize, 'a'));
      EXPECT_LE(result.body->capacity(), 1000u);
    } else {
      EXPECT_FALSE(result.body.message().empty());
    }
  }
}

// However the first size was announced, filling the buffer to its limit
// never grows one of more than half the limit: a growth holds the old and the
// new buffer at once, and a buffer just under the limit copied into one of
// the limit is twice the limit in memory (a 1 MiB gzip body announces 1 MiB,
// and doubling that lands just under 512 MiB).
TEST(BodyCapacityTest, NoGrowthCopiesMoreThanHalfTheLimit) {
  constexpr std::size_t kLimit = std::size_t{512} * 1024 * 1024;
  constexpr std::size_t kChunk = 16 * 1024;  // libcurl's largest write
  for (const std::uint64_t announced :
       {std::uint64_t{0}, std::uint64_t{1043656}, std::uint64_t{300000}, kLimit / 2 - 1,
        kLimit / 2 + 1, std::uint64_t{kLimit} * 20}) {
    SCOPED_TRACE(announced);
    std::size_t capacity = firstBodyCapacity(announced, kLimit);
    EXPECT_LE(capacity, kLimit);
    for (std::size_t size = 0; size + kChunk <= kLimit; size += kChunk) {
      if (size + kChunk <= capacity) continue;
      ASSERT_LE(capacity, kLimit / 2) << "a buffer of " << capacity << " bytes grown at " << size;
      const std::size_t next = grownBodyCapacity(capacity, size + kChunk, kLimit);
      ASSERT_GE(next, size + kChunk);
      ASSERT_LE(next, kLimit);
      capacity = next;
    }
  }
  EXPECT_EQ(firstBodyCapacity(300000, kLimit), 300000u);  // a plain body: reserved once
}

TEST_F(HttpClientTest, BufferIsSizedFromContentLength) {
  // A buffer that grows by doubling would normally overshoot 300000, so a capacity equal to the
  // size shows that it was reserved from the announced length.
  const auto result = client_.fetch(url("/plain/300000"));
  ASSERT_TRUE(result.body.ok());
  EXPECT_EQ(result.body->size(), 300000u);
  EXPECT_EQ(result.body->capacity(), 300000u);  // reserved once, never grown or copied
}

// Records every report of a transfer.
struct RecordingObserver final : TransferObserver {
  void transferAdvanced(std::uint64_t received, std::uint64_t expected) override {
    reports.emplace_back(received, expected);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

TEST_F(HttpClientTest, ObserverFollowsTheDownloadWithoutChangingIt) {
  RecordingObserver observer;
  const auto result = client_.fetch(url("/plain/300000"), &observer);
  ASSERT_TRUE(result.body.ok());
  EXPECT_EQ(textOf(*result.body), std::string(300000, 'a'));
  ASSERT_FALSE(observer.reports.empty());
  // The last report must have both numbers equal, so an observer can tell from it that the
  // download is complete.
  EXPECT_EQ(observer.reports.back(), std::make_pair(std::uint64_t{300000}, std::uint64_t{300000}));
  // Equal neighbours are allowed: the count may repeat but must not go back.
  for (std::size_t i = 1; i < observer.reports.size(); ++i) {
    EXPECT_LE(observer.reports[i - 1].first, observer.reports[i].first) << i;
  }

  // A failed fetch reports no body, so nothing is started for one.
  RecordingObserver failing;
  const auto missing = client_.fetch(url("/status/404"), &failing);
  EXPECT_FALSE(missing.body.ok());
  EXPECT_EQ(missing.httpStatus, 404);
  for (const auto& report : failing.reports) EXPECT_EQ(report.first, 0u);
}

// Every attempt ends: a stall, a trickle under the low-speed limit and a
// transfer longer than the attempt's time are cut off, each in about the time
// its limit gives; a slow transfer within both limits brings its body.
TEST_F(HttpClientTest, EveryAttemptHasAnEnd) {
  HttpLimits limits;
  limits.connectTimeoutSeconds = 2;
  limits.stallSeconds = 2;
  limits.lowSpeedBytesPerSecond = 500;
  limits.attemptSeconds = 4;
  const CurlHttpClient impatient(limits);
  const struct {
    const char* path;
    bool wantBody;
    double atLeast, below;  // seconds
  } kCases[] = {
      {"/stall", false, 1.5, 4.5},
      {"/trickle/100/20", false, 1.5, 3.9},    // 100 B/s: under the low-speed limit
      {"/trickle/2000/3", true, 2.5, 4.0},     // 2 KB/s for 3 s: within both
      {"/trickle/2000/20", false, 3.8, 5.5},   // fast enough, but longer than the attempt
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    const auto result = impatient.fetch(url(c.path));
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.body.ok(), c.wantBody) << result.body.message();
    if (c.wantBody) {
      EXPECT_EQ(result.body->size(), 6000u);
    }
    EXPECT_GE(seconds, c.atLeast);
    EXPECT_LT(seconds, c.below);
  }
}

TEST_F(HttpClientTest, ProxyComesFromTheEnvironment) {
  // Names under .invalid never resolve, so an answer can only come through the proxy. The variable
  // is lower case because libcurl ignores HTTP_PROXY in capitals.
  const ScopedEnv proxy("http_proxy", url(""));
  const auto result = client_.fetch("http://mureval.invalid/ok");
  ASSERT_TRUE(result.body.ok());
  EXPECT_EQ(textOf(*result.body), "proxied http://mureval.invalid/ok");
}

TEST_F(HttpClientTest, HttpsTrustsTheBundleNamedByCurlCaBundle) {
  const std::string cert = temp_ / "cert.pem";
  const std::string key = temp_ / "key.pem";
  // The certificate signs itself, so no system bundle vouches for it. The address must be in
  // subjectAltName, since that is where an IP address in the URL is matched.
  ASSERT_EQ(runCommand({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"}),
            0);
  TestServer tls(temp_ / "tls.log", {cert, key});
  // SetUp checks only the fixture's server, so this second one needs its own check.
  ASSERT_NE(tls.port(), 0);
  const std::string secure = "https://127.0.0.1:" + std::to_string(tls.port()) + "/ok";
  const struct {
    const char* name;
    std::optional<std::string> bundle;
    bool wantData;
  } kCases[] = {
      {"our certificate", cert, true},
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"system bundle", "/etc/ssl/certs/ca-certificates.crt", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same client serves all cases, so the variable must take effect at each fetch. The
    // accepted case comes first; the later ones would fail this test if its trust or its
    // connection were carried over.
    const ScopedEnv bundle("CURL_CA_BUNDLE", c.bundle);
    const auto result = client_.fetch(secure);
    ASSERT_EQ(result.body.ok(), c.wantData)
        << result.body.message();
    if (c.wantData) {
      EXPECT_EQ(textOf(*result.body), "hello");
    }
  }
}

}  // namespace

}  // namespace mureval
