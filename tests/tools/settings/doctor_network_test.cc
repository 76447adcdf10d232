// The network check through the agent's real HTTP client, against a local
// HTTP/HTTPS server on 127.0.0.1 reached through the host overrides.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/linux_platform_services.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/tools/settings/doctor_test_support.h"

namespace mureval {

using testing::HasSubstr;
using platform_test::ScopedEnv;

namespace {

// Each key is a path and its value is what the server answers there. A list holds the answers to
// successive requests for the same path, so the photo page comes first with the closed tag and
// then with one that lacks the "/>" the pattern needs. The byte counts in the expected lines are
// those of the unescaped bodies: the first photo page has 7 + 62 + 1 + 7 = 77 bytes, newlines
// included. A changed body needs its count changed too.
constexpr const char* kRoutes = R"json({
  "/HPImageArchive.aspx": {"body": "{\"images\": [{\"url\": \"/th?id=daily.jpg\"}]}"},
  "/photography/photo-of-the-day/": [
    {"body": "<head>\n<meta property=\"og:image\" content=\"http://127.0.0.1/pod.jpg\"/>\n</head>"},
    {"body": "<head>\n<meta property=\"og:image\" content=\"x\">\n</head>"}
  ],
  "/r/pics/top.json": {"body":
    "{\"data\": {\"children\": [{\"data\": {\"url\": \"http://127.0.0.1/a.png\", \"ups\": 5}}]}}"},
  "/r/refused/top.json": [{"status": 403}, {"body": "{}"}],
  "/r/missing/top.json": {"status": 404},
  "/custom.jpg": {"body_hex": "ffd8ffe0"},
  "/page.html": {"body": "<html></html>"}
})json";

// A port on 127.0.0.1 that nothing listens on any more.
int closedPort() {
  // The socket is bound but never told to listen, and it is closed before the number is returned,
  // so a connection to that port finds nobody to accept it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still zero, which asks the kernel to pick a free one. The
  // getsockname call after it reads back which port that was.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class DoctorNetworkTest : public testing::Test {
 protected:
  void SetUp() override {
    platform_test::writeFile(dir_ / "routes.json", kRoutes);
    server_ = std::make_unique<platform_test::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", "-B",
        platform_test::sourceDir() + "/tests/support/loopback_server.py", "routes",
        dir_ / "routes.json", dir_.path()});
    // The server prints its port first and the path of its certificate bundle second, so these two
    // reads must keep their order.
    const auto port = server_->readLine();
    const auto bundle = server_->readLine();
    // A fatal failure in SetUp keeps the test body from running, and it returns here before either
    // value is dereferenced.
    ASSERT_TRUE(port && bundle) << "the test server did not start";
    host_ = "127.0.0.1:" + *port;
    // One host and port stands in for all three sites and serves both schemes: the Bing case
    // expects an https address and the other two sites an http one.
    for (const char* name : {"MUREVAL_BING_HOST", "MUREVAL_NATGEO_HOST", "MUREVAL_REDDIT_HOST"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, host_));
    }
    // The Bing case goes over HTTPS, so the client needs this bundle to accept the local server's
    // certificate.
    env_.push_back(std::make_unique<ScopedEnv>("CURL_CA_BUNDLE", *bundle));
    // A proxy configured in the developer's shell would draw the requests away from the local
    // server. Upper-case HTTP_PROXY is absent from the list; curl does not read that spelling.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }

  platform_test::TempDir dir_;
  std::unique_ptr<platform_test::ChildProcess> server_;
  // The overrides are members because locals of SetUp would end before the test body starts.
  // Members are destroyed in reverse order, so the overrides go before the server, and the server
  // before the folder it was given.
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::string host_;
};

// The cases share one server and run in table order. The two National Geographic cases ask for the
// same path and rely on it: the first request gets the page with the tag, the second the page
// without.
TEST_F(DoctorNetworkTest, GivesEachAnswerItsLine) {
  const std::string refusedPort = std::to_string(closedPort());
  const struct {
    const char* name;
    const char* source;
    std::string setting;  // the subreddit or the custom URL
    Verdict want;
    std::string wantLine;
    const char* wantFix;
  } kCases[] = {
      {"Bing over HTTPS", "Bing Daily Image", "", Verdict::kOk,
       "Network: https://" + host_ +
           "/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US answered with 41 bytes; the "
           "image path is /th?id=daily.jpg",
       ""},
      {"page with the tag", "National Geographic", "", Verdict::kOk,
       "Network: http://" + host_ + "/photography/photo-of-the-day/ answered with 77 bytes; the "
           "page holds the og:image tag, pointing at http://127.0.0.1/pod.jpg",
       ""},
      {"page without the tag", "National Geographic", "", Verdict::kProblem,
       "Network: http://" + host_ + "/photography/photo-of-the-day/ answered with 53 bytes, but "
           "the page holds no tag matching <meta property=\"og:image\" content=\"(.*)\"/>, so "
           "runs end without a change and without a log entry",
       "Choose another source with mureval-settings set WallpaperSource"},
      {"Reddit listing", "Reddit", "/r/pics", Verdict::kOk,
       "Network: http://" + host_ + "/r/pics/top.json?limit=10 answered with 79 bytes; the top "
           "image post is http://127.0.0.1/a.png",
       ""},
      // The route answers 403 first and 200 after: one attempt sees only the 403.
      {"Reddit refusing", "Reddit", "/r/refused", Verdict::kProblem,
       "Network: http://" + host_ + "/r/refused/top.json?limit=10 refused the request (HTTP 403 "
           "Forbidden): Reddit refuses anonymous JSON clients, so runs end with an error entry",
       "Choose another source"},
      {"unknown subreddit", "Reddit", "/r/missing", Verdict::kProblem,
       "Network: http://" + host_ + "/r/missing/top.json?limit=10 does not exist (HTTP 404 Not "
           "Found), so runs end with an error entry",
       "Check that the subreddit exists"},
      {"custom picture", "Other ...", "http://" + host_ + "/custom.jpg", Verdict::kOk,
       "Network: http://" + host_ + "/custom.jpg answered with 4 bytes of a jpg picture", ""},
      {"custom page", "Other ...", "http://" + host_ + "/page.html", Verdict::kWarning,
       "Network: http://" + host_ + "/page.html answered with 13 bytes, which does not start "
           "like a JPEG, PNG, GIF or TIFF picture (its first byte is 0x3C), so the desktop may "
           "refuse it",
       "Store the address of the picture itself"},
      {"custom picture gone", "Other ...", "http://" + host_ + "/gone.jpg", Verdict::kProblem,
       "Network: http://" + host_ + "/gone.jpg does not exist (HTTP 404 Not Found), so runs end "
           "without a change and without a log entry",
       "Check the address in a browser"},
      {"nothing listening", "Other ...", "http://127.0.0.1:" + refusedPort + "/a.jpg",
       Verdict::kProblem,
       "Network: http://127.0.0.1:" + refusedPort + "/a.jpg brought nothing: nothing accepts the "
           "connection (the server is down, or the network blocks it): ",
       "Check the network connection"},
  };
  LinuxPlatformServices platform;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunSettings run;
    run.sourceName = c.source;
    // The same text goes into both fields, and the source name decides which of them ends up in
    // the address that is checked.
    run.subreddit = c.setting;
    run.customUrl = c.setting;
    const Checklist checks = checkNetwork(platform, run);
    // This has to be fatal, because the checks after it index the first element.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, c.want);
    // Only the start is compared, since the "nothing listening" line goes on with an error text
    // that the table leaves open.
    EXPECT_THAT(checks[0].line, testing::StartsWith(c.wantLine));
    // An empty wantFix is found in any text, so for the kOk cases this proves nothing; the next
    // check covers them by demanding that the fix is empty exactly when the verdict is kOk, and
    // present for warnings and problems.
    EXPECT_THAT(checks[0].fix, HasSubstr(c.wantFix));
    EXPECT_EQ(checks[0].fix.empty(), c.want == Verdict::kOk);
  }
}

}  // namespace

}  // namespace mureval
