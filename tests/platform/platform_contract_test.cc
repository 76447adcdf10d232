// The platform behaviours the agent relies on, written once and run on both
// platforms: the in-memory fake of the unit tests and the real Linux one in a
// temporary folder. A case that passes on one and fails on the other is a
// drift: the fake is then changed, so that no unit test can lean on a
// behaviour the real platform does not have.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform_services.h"
#include "platform/linux/linux_platform_services.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What a case may ask of either platform beside the interface: an empty
// folder to work in, and the observable state the interface does not report.
class FakeHarness {
 public:
  FakeHarness() { platform_.addFolder(root_); }
  PlatformServices& platform() { return platform_; }
  const std::string& root() const { return root_; }
  void addFile(const std::string& path, std::string_view bytes) {
    platform_.addFile(path, bytesOf(bytes));
  }
  std::optional<Bytes> bytesAt(const std::string& path) { return platform_.fileBytes(path); }
  // The attributes a folder was made with; nullopt for one not made by the code under test.
  std::optional<FolderAttributes> madeWith(const std::string& path) {
    for (const auto& made : platform_.createdFolders) {
      if (made.path == path) return made.attributes;
    }
    return std::nullopt;
  }
  // A URL whose one fetch answers `body` with status 200.
  std::string serve(std::string_view body) {
    platform_.responses.push_back(FakePlatformServices::body(bytesOf(body)));
    return "http://127.0.0.1/contract";
  }

 private:
  FakePlatformServices platform_;
  std::string root_ = "/contract";
};

// A server on 127.0.0.1 that answers one request with `body`, on its own thread.
class OneShotServer {
 public:
  explicit OneShotServer(std::string body) : body_(std::move(body)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { answerOnce(); });
  }
  ~OneShotServer() {
    if (thread_.joinable()) {
      // Wakes the accept when no request came.
      shutdown(listener_, SHUT_RDWR);
      thread_.join();
    }
    close(listener_);
  }
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/contract"; }

 private:
  void answerOnce() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // The request head ends with an empty line; nothing else is read.
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(client, chunk, sizeof chunk);
      if (n <= 0) break;
      request.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " +
                              std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                              body_;
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t n = write(client, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(client);
  }

  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class LinuxHarness {
 public:
  PlatformServices& platform() { return platform_; }
  const std::string& root() const { return temp_.path(); }
  void addFile(const std::string& path, std::string_view bytes) {
    platform_test::writeFile(path, bytes);
  }
  std::optional<Bytes> bytesAt(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return bytesOf(platform_test::readFile(path));
  }
  std::optional<FolderAttributes> madeWith(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    FolderAttributes attributes;
    attributes.posixPermissions = st.st_mode & 07777;
    if (const passwd* owner = getpwuid(st.st_uid)) attributes.ownerAccountName = owner->pw_name;
    return attributes;
  }
  std::string serve(std::string_view body) {
    servers_.push_back(std::make_unique<OneShotServer>(std::string(body)));
    return servers_.back()->url();
  }

 private:
  platform_test::TempDir temp_;
  LinuxPlatformServices platform_{temp_ / ".prefs/com.mureval.plist", HttpLimits{}};
  std::vector<std::unique_ptr<OneShotServer>> servers_;
};

template <typename Harness>
class PlatformContractTest : public testing::Test {
 protected:
  PlatformServices& platform() { return harness_.platform(); }
  std::string at(std::string_view name) const { return harness_.root() + "/" + std::string(name); }
  std::vector<std::string> listing(const std::string& dir) {
    Result<std::vector<std::string>> names = platform().contentsOfDirectoryAtPath(dir);
    if (!names.ok()) return {"(error)"};
    std::vector<std::string> sorted = *names;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  Harness harness_;
};

using Platforms = testing::Types<FakeHarness, LinuxHarness>;
class PlatformNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, FakeHarness> ? "Fake" : "Linux";
  }
};
TYPED_TEST_SUITE(PlatformContractTest, Platforms, PlatformNames);

// Every missing level gets exactly the given bits and owner; what was there
// stays as it was; a file in the way is an error.
TYPED_TEST(PlatformContractTest, CreatesEveryMissingFolderWithItsAttributes) {
  const std::string user = this->platform().userName();
  const std::string deep = this->at("a/b/c");
  ASSERT_TRUE(this->platform().createDirectoryAtPath(deep, {0744, user}).ok());
  for (const std::string& level : {this->at("a"), this->at("a/b"), deep}) {
    SCOPED_TRACE(level);
    const std::optional<FolderAttributes> made = this->harness_.madeWith(level);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->posixPermissions, 0744u);
    EXPECT_EQ(made->ownerAccountName, user);
    EXPECT_TRUE(this->platform().itemAtPath(level).isDirectory);
  }
  EXPECT_TRUE(this->platform().createDirectoryAtPath(deep, {0700, user}).ok());
  EXPECT_EQ(this->harness_.madeWith(deep)->posixPermissions, 0744u);

  this->harness_.addFile(this->at("file"), "x");
  EXPECT_FALSE(this->platform().createDirectoryAtPath(this->at("file"), {0744, user}).ok());
  EXPECT_FALSE(this->platform().createDirectoryAtPath(this->at("file/below"), {0744, user}).ok());
  EXPECT_EQ(this->harness_.bytesAt(this->at("file")), bytesOf("x"));
}

// The whole new content or the earlier file, nothing beside it; a missing
// folder is an error that creates no folder; a folder at the path stays.
TYPED_TEST(PlatformContractTest, WritesAtomicallyOnlyIntoAnExistingFolder) {
  const std::string path = this->at("picture.jpg");
  ASSERT_TRUE(this->platform().writeToFileAtomically(path, bytesOf("first")).ok());
  ASSERT_TRUE(this->platform().writeToFileAtomically(path, bytesOf("2nd")).ok());
  EXPECT_EQ(this->harness_.bytesAt(path), bytesOf("2nd"));
  EXPECT_EQ(this->listing(this->harness_.root()), std::vector<std::string>{"picture.jpg"});

  const std::string orphan = this->at("missing/picture.jpg");
  EXPECT_FALSE(this->platform().writeToFileAtomically(orphan, bytesOf("x")).ok());
  EXPECT_FALSE(this->platform().fileExistsAtPath(this->at("missing")));

  ASSERT_TRUE(this->platform().createDirectoryAtPath(this->at("dir"), {0755, ""}).ok());
  EXPECT_FALSE(this->platform().writeToFileAtomically(this->at("dir"), bytesOf("x")).ok());
  EXPECT_TRUE(this->platform().itemAtPath(this->at("dir")).isDirectory);
}

// A staged write shows nothing at its path (not even a name beside it) until
// its commit, which replaces the earlier file; dropped, it leaves nothing.
// What could never be linked in is refused before any byte is written.
TYPED_TEST(PlatformContractTest, AStagedWriteAppearsOnlyAtItsCommit) {
  const std::string path = this->at("picture.jpg");
  this->harness_.addFile(path, "earlier");
  {
    StagedWrite staged = this->platform().stageFileWrite(path, bytesOf("new"));
    ASSERT_TRUE(staged.file.ok()) << staged.file.message();
    EXPECT_EQ(this->harness_.bytesAt(path), bytesOf("earlier"));
    EXPECT_EQ(this->listing(this->harness_.root()), std::vector<std::string>{"picture.jpg"});
    ASSERT_TRUE(staged.file.value()->commit().ok());
    EXPECT_EQ(this->harness_.bytesAt(path), bytesOf("new"));
  }
  {
    StagedWrite dropped = this->platform().stageFileWrite(this->at("other.jpg"), bytesOf("x"));
    ASSERT_TRUE(dropped.file.ok()) << dropped.file.message();
  }
  EXPECT_EQ(this->listing(this->harness_.root()), std::vector<std::string>{"picture.jpg"});

  ASSERT_TRUE(this->platform().createDirectoryAtPath(this->at("dir"), {0755, ""}).ok());
  for (const std::string& refused :
       {this->at(std::string(256, 'n')), this->at("missing/a.jpg"), this->at("dir")}) {
    SCOPED_TRACE(refused.substr(refused.size() - 12));
    const StagedWrite staged = this->platform().stageFileWrite(refused, bytesOf("x"));
    EXPECT_FALSE(staged.file.ok());
    EXPECT_FALSE(staged.outOfSpace);
  }
  EXPECT_EQ(this->listing(this->harness_.root()),
            (std::vector<std::string>{"dir", "picture.jpg"}));
  EXPECT_FALSE(this->platform().fileExistsAtPath(this->at("missing")));
}

// Appends keep what was there and create the file, never its folder.
TYPED_TEST(PlatformContractTest, AppendsKeepEarlierBytes) {
  const std::string log = this->at("run.log");
  ASSERT_TRUE(this->platform().appendToFile(log, "one").ok());
  ASSERT_TRUE(this->platform().appendToFile(log, "\ntwo").ok());
  EXPECT_EQ(this->harness_.bytesAt(log), bytesOf("one\ntwo"));
  EXPECT_FALSE(this->platform().appendToFile(this->at("none/run.log"), "x").ok());
  EXPECT_FALSE(this->platform().fileExistsAtPath(this->at("none")));
}

// Listing gives bare names of files and folders alike; removal takes one
// file and never a folder; what is missing is an error.
TYPED_TEST(PlatformContractTest, ListsAndRemovesSingleFiles) {
  this->harness_.addFile(this->at("a.jpg"), "a");
  this->harness_.addFile(this->at("b.png"), "b");
  ASSERT_TRUE(this->platform().createDirectoryAtPath(this->at("sub"), {0755, ""}).ok());
  this->harness_.addFile(this->at("sub/c.gif"), "c");
  EXPECT_EQ(this->listing(this->harness_.root()),
            (std::vector<std::string>{"a.jpg", "b.png", "sub"}));
  EXPECT_EQ(this->listing(this->at("nothing")), std::vector<std::string>{"(error)"});

  EXPECT_TRUE(this->platform().removeItemAtPath(this->at("a.jpg")).ok());
  EXPECT_FALSE(this->platform().removeItemAtPath(this->at("a.jpg")).ok());
  EXPECT_FALSE(this->platform().removeItemAtPath(this->at("sub")).ok());
  EXPECT_EQ(this->harness_.bytesAt(this->at("sub/c.gif")), bytesOf("c"));
  EXPECT_EQ(this->listing(this->harness_.root()), (std::vector<std::string>{"b.png", "sub"}));

  const PlatformServices::ItemState file = this->platform().itemAtPath(this->at("b.png"));
  EXPECT_TRUE(file.exists);
  EXPECT_FALSE(file.isDirectory);
  EXPECT_FALSE(this->platform().itemAtPath(this->at("a.jpg")).exists);
}

// A value comes back with the kind it was stored under; an unset key is absent.
TYPED_TEST(PlatformContractTest, PreferencesKeepEachValueAndItsKind) {
  const struct {
    const char* key;
    PropertyValue value;
  } kValues[] = {
      {"Text", PropertyValue(std::string("Reddit"))},
      {"Flag", PropertyValue(true)},
      {"Count", PropertyValue(std::int64_t{-3})},
      {"Ratio", PropertyValue(2.5)},
  };
  for (const auto& v : kValues) {
    SCOPED_TRACE(v.key);
    ASSERT_TRUE(this->platform().setPreferenceValue(v.key, v.value).ok());
  }
  for (const auto& v : kValues) {
    SCOPED_TRACE(v.key);
    EXPECT_EQ(this->platform().copyPreferenceValue(v.key), v.value);
  }
  ASSERT_TRUE(this->platform().setPreferenceValue("Flag", std::nullopt).ok());
  EXPECT_EQ(this->platform().copyPreferenceValue("Flag"), std::nullopt);
  EXPECT_EQ(this->platform().copyPreferenceValue("Never"), std::nullopt);
}

// A served body comes back whole with its status; an absent URL is no data
// and asks nobody.
TYPED_TEST(PlatformContractTest, FetchesALoopbackBody) {
  const std::string url = this->harness_.serve("body bytes");
  const Fetched fetched = this->platform().fetchURL(url);
  ASSERT_TRUE(fetched.body.ok()) << fetched.body.status().message();
  EXPECT_EQ(*fetched.body, bytesOf("body bytes"));
  EXPECT_EQ(fetched.httpStatus, 200);

  const std::string unused = this->harness_.serve("not for the absent URL");
  const Fetched absent = this->platform().fetchURL(std::nullopt);
  EXPECT_FALSE(absent.body.ok());
  EXPECT_EQ(absent.httpStatus, 0);
  EXPECT_TRUE(this->platform().fetchURL(unused).body.ok());
}

}  // namespace

}  // namespace mureval
