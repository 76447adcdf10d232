/*
 * These tests wrap a recording fake in makeCheckedDesktop and look at what gets through the
 * wrapper. The fake writes each set or prepare call into a vector owned by the test, because the
 * fake itself is moved into the wrapper and cannot be asked afterwards. A table of calls, each
 * breaking at most one precondition, compares the returned status with the recorded calls. A
 * second test meets the preconditions and checks that the fake's screens, readiness and error come
 * back unaltered.
 */
#include "platform/linux/desktop/checked_desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::TempDir;

// Records what reaches it and answers with `answer`.
class RecordingDesktop final : public DesktopPictureService {
 public:
  struct Call {
    std::string path;  // empty for a preparation
    std::optional<Screen> screen;
  };
  // The vector is held by reference and has to be declared before the service, so that it is still
  // alive for as long as the service may write to it.
  RecordingDesktop(std::vector<Call>& calls, Status answer)
      : calls_(calls), answer_(std::move(answer)) {}
  std::vector<Screen> screens() override { return {Screen{"inner", 1, 2, 3, 4}}; }
  DesktopReadiness readiness() override { return {false, {"asked the inner"}, "inner problem"}; }
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    // Recorded before answering, so a call that the fake refuses still counts as having arrived.
    calls_.push_back({url.path, screen});
    return answer_;
  }
  void prepareDesktopImage(const Bytes&, const std::optional<Screen>& screen,
                           const DesktopImageOptions&) override {
    calls_.push_back({"", screen});
  }

 private:
  std::vector<Call>& calls_;
  Status answer_;
};

// A preparation is held to the same preconditions but the file's, as the
// file is written only afterwards.
TEST(CheckedDesktopTest, OnlyACallMeetingEveryPreconditionReachesTheBackend) {
  TempDir dir;
  const std::string picture = dir / "a.jpg";
  platform_test::writeFile(picture, "picture");
  const Screen left{"L", 0, 0, 640, 480};
  const struct {
    const char* name;
    std::string path;
    std::optional<Screen> screen;
    DesktopImageOptions options;
    WithoutScreen withoutScreen;
    // Compared as a prefix of the message, so the path that may follow "no picture file at " need
    // not be spelled out.
    const char* wantError;  // empty: forwarded
  } kCases[] = {
      {"all met", picture, left, {true, 3}, WithoutScreen::kRefuse, ""},
      {"no screen, backend chooses", picture, std::nullopt, {true, 3},
       WithoutScreen::kBackendChooses, ""},
      {"no screen, backend needs one", picture, std::nullopt, {true, 3}, WithoutScreen::kRefuse,
       "no screen to set the picture on"},
      {"no clipping", picture, left, {false, 3}, WithoutScreen::kRefuse,
       "only proportional scaling that fills the screen is supported"},
      {"other scaling", picture, left, {true, 1}, WithoutScreen::kBackendChooses,
       "only proportional scaling that fills the screen is supported"},
      {"missing file", dir / "missing.jpg", left, {true, 3}, WithoutScreen::kRefuse,
       "no picture file at "},
      {"a folder", dir.path(), left, {true, 3}, WithoutScreen::kBackendChooses,
       "no picture file at "},
      {"empty path", "", std::nullopt, {true, 3}, WithoutScreen::kBackendChooses,
       "no picture file at "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordingDesktop::Call> calls;
    const auto service = makeCheckedDesktop(
        std::make_unique<RecordingDesktop>(calls, Status::Ok()), c.withoutScreen);
    const Status status =
        service->setDesktopImageURL({c.path, "file://" + c.path}, c.screen, c.options);
    // An empty wantError would match any message as a prefix, so success is checked separately
    // through ok().
    const bool wantForwarded = std::string(c.wantError).empty();
    EXPECT_EQ(status.ok(), wantForwarded) << status.message();
    EXPECT_EQ(status.message().rfind(c.wantError, 0), 0u) << status.message();
    ASSERT_EQ(calls.size(), wantForwarded ? 1u : 0u);
    if (wantForwarded) {
      EXPECT_EQ(calls[0].path, c.path);
      EXPECT_EQ(calls[0].screen, c.screen);
    }
    // Without this the set call of a forwarded case would be counted as a preparation too.
    calls.clear();
    service->prepareDesktopImage(Bytes{1, 2, 3}, c.screen, c.options);
    // A preparation gets past a missing file, a folder and an empty path, but not past a missing
    // screen or a wrong fit. So "missing file" expects no set call and one preparation.
    const bool wantPrepared =
        wantForwarded || std::string(c.wantError).rfind("no picture file", 0) == 0;
    ASSERT_EQ(calls.size(), wantPrepared ? 1u : 0u);
    if (wantPrepared) {
      EXPECT_EQ(calls[0].path, "");
      EXPECT_EQ(calls[0].screen, c.screen);
    }
  }
}

TEST(CheckedDesktopTest, TheBackendsOwnAnswersPassThrough) {
  TempDir dir;
  platform_test::writeFile(dir / "a.jpg", "picture");
  std::vector<RecordingDesktop::Call> calls;
  const auto service =
      makeCheckedDesktop(std::make_unique<RecordingDesktop>(calls, Status::Error("inner refused")),
                         WithoutScreen::kRefuse);
  EXPECT_EQ(service->screens(), (std::vector<Screen>{Screen{"inner", 1, 2, 3, 4}}));
  const DesktopReadiness readiness = service->readiness();
  EXPECT_EQ(readiness.facts, std::vector<std::string>{"asked the inner"});
  EXPECT_EQ(readiness.problem, "inner problem");
  // The file exists, a screen is given and the default options are accepted, so the error can come
  // from the fake alone; the single recorded call confirms it.
  const Status status =
      service->setDesktopImageURL({dir / "a.jpg", ""}, Screen{"inner"}, DesktopImageOptions{});
  EXPECT_EQ(status.message(), "inner refused");
  EXPECT_EQ(calls.size(), 1u);
}

}  // namespace

}  // namespace mureval
