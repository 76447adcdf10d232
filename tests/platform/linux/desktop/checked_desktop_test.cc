/*
 * Tests the wrapper that makeCheckedDesktop puts round a backend, by handing it a recording
 * backend and looking at which calls get through. One table drives setDesktopImageURL, then
 * prepare and show, with the same broken or met preconditions. Another feeds bytes that are no
 * picture, with the wrapper's picture check on and then off. The last test expects the backend's
 * screens, readiness and error to come back unaltered.
 */
#include "platform/linux/desktop/checked_desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::TempDir;

// Records what reaches it and answers with `answer`.
class RecordingDesktop final : public DesktopPictureService {
 public:
  // Both entry points write to one list, so the tests see the order of the calls as well as their
  // number.
  struct Call {
    std::string path;  // empty for a preparation
    std::optional<Screen> screen;
  };
  // The list is held by reference because the test gives this object away in a unique_ptr and
  // cannot ask it afterwards. The vector must therefore outlive the service, so the tests declare
  // it first.
  RecordingDesktop(std::vector<Call>& calls, Status answer)
      : calls_(calls), answer_(std::move(answer)) {}
  std::vector<Screen> screens() override { return {Screen{"inner", 1, 2, 3, 4}}; }
  DesktopReadiness readiness() override { return {false, {"asked the inner"}, "inner problem"}; }
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    calls_.push_back({url.path, screen});
    return answer_;
  }
  Result<std::unique_ptr<PendingPicture>> prepare(const Bytes& data,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) override {
    calls_.push_back({"", screen});
    // The tests count on the base class's pending picture to come back through setDesktopImageURL
    // at show, which adds the second entry.
    return DesktopPictureService::prepare(data, screen, options);
  }

 private:
  std::vector<Call>& calls_;
  Status answer_;
};

// A small real picture, and its bytes.
std::string writeSmallJpeg(const std::string& path) {
  // EXPECT_TRUE and not ASSERT_TRUE: the latter returns without a value, which does not compile in
  // a function that returns a string.
  EXPECT_TRUE(writeJpeg(path, paint(16, 8, [](int, int) { return 0xFF2080C0u; })));
  return readBytes(path);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A preparation is held to the same preconditions but the file's, as the
// file is written only afterwards: a pending picture whose call breaks one
// fails at show and never reaches the backend; one that meets them reaches
// it at prepare and again at show, once its file is there.
TEST(CheckedDesktopTest, OnlyACallMeetingEveryPreconditionReachesTheBackend) {
  TempDir dir;
  const std::string picture = dir / "a.jpg";
  const Bytes pictureBytes = bytesOf(writeSmallJpeg(picture));
  const Screen left{"L", 0, 0, 640, 480};
  const struct {
    const char* name;
    std::string path;
    std::optional<Screen> screen;
    // {true, 3} is the accepted pair in this table. Changing the flag, {false, 3}, or the number,
    // {true, 1}, gives the same refusal.
    DesktopImageOptions options;
    // Matters where screen is nullopt. The "empty path" row has no screen either, so it uses
    // kBackendChooses to leave the file as the one broken precondition.
    WithoutScreen withoutScreen;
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
    const bool wantForwarded = std::string(c.wantError).empty();
    EXPECT_EQ(status.ok(), wantForwarded) << status.message();
    // rfind from position 0 tests for a prefix, so "no picture file at " matches whatever follows
    // it. An empty wantError is a prefix of any message; for those rows the ok() check above
    // decides.
    EXPECT_EQ(status.message().rfind(c.wantError, 0), 0u) << status.message();
    // Must be fatal, as calls[0] below would read past the end of an empty list.
    ASSERT_EQ(calls.size(), wantForwarded ? 1u : 0u);
    if (wantForwarded) {
      EXPECT_EQ(calls[0].path, c.path);
      EXPECT_EQ(calls[0].screen, c.screen);
    }
    // Emptied so that the counts below belong to prepare and show alone.
    calls.clear();
    Result<std::unique_ptr<PendingPicture>> pending =
        service->prepare(pictureBytes, c.screen, c.options);
    // Expected to be ok for the refused rows too, as their refusal waits until show. Bytes that
    // are no picture do fail here, as the next test shows.
    ASSERT_TRUE(pending.ok()) << pending.message();
    // The file is not looked at yet, so a row whose only fault is its file still reaches the
    // backend: "missing file" has wantForwarded false but wantPrepared true.
    const bool wantPrepared =
        wantForwarded || std::string(c.wantError).rfind("no picture file", 0) == 0;
    ASSERT_EQ(calls.size(), wantPrepared ? 1u : 0u);
    if (wantPrepared) {
      EXPECT_EQ(calls[0].path, "");
      EXPECT_EQ(calls[0].screen, c.screen);
    }
    const Status shown = pending.value()->show({c.path, "file://" + c.path});
    EXPECT_EQ(shown.message().rfind(c.wantError, 0), 0u) << shown.message();
    // "all met" ends with two entries, one from prepare and one from show. "missing file" keeps
    // the one from prepare, and "no clipping" has none.
    EXPECT_EQ(calls.size(), wantPrepared ? (wantForwarded ? 2u : 1u) : 0u);
  }
}

// Bytes that the image library does not read as a picture never reach a
// backend whose program decodes the file itself: refused at prepare, and at
// setDesktopImageURL for such a file. A backend that decodes for itself gets
// them unchecked and answers for them.
TEST(CheckedDesktopTest, APictureThatDoesNotDecodeIsRefusedBeforeTheBackend) {
  TempDir dir;
  // The file has to be longer than 40 bytes: with fewer, the subtraction in the cut JPEG's row
  // would wrap round and substr would keep the whole good picture.
  const std::string good = writeSmallJpeg(dir / "good.jpg");
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"html", "<html><body>Sign in to the network</body></html>"},
      {"empty", ""},
      {"text starting with G", "Gateway timeout\n"},
      {"jpeg cut in its entropy-coded data", good.substr(0, good.size() - 40)},
      {"png signature only", std::string("\x89PNG\r\n\x1A\n", 8)},
  };
  const Screen screen{"L", 0, 0, 640, 480};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The name ends in .jpg whatever the row holds, so the refusal has to come from the content.
    platform_test::writeFile(dir / "bad.jpg", c.bytes);
    std::vector<RecordingDesktop::Call> calls;
    const auto checked = makeCheckedDesktop(
        std::make_unique<RecordingDesktop>(calls, Status::Ok()), WithoutScreen::kRefuse);
    EXPECT_FALSE(checked->prepare(bytesOf(c.bytes), screen, {}).ok());
    EXPECT_FALSE(checked->setDesktopImageURL({dir / "bad.jpg", ""}, screen, {}).ok());
    EXPECT_TRUE(calls.empty());

    // Takes the same screen and default options as the service above and succeeds, so the refusals
    // there are due to the bytes. It also shares the list, which is still empty, so the 2 below
    // counts its own prepare and setDesktopImageURL.
    const auto decoding =
        makeCheckedDesktop(std::make_unique<RecordingDesktop>(calls, Status::Ok()),
                           WithoutScreen::kRefuse, PictureCheck::kBackendDecodes);
    EXPECT_TRUE(decoding->prepare(bytesOf(c.bytes), screen, {}).ok());
    EXPECT_TRUE(decoding->setDesktopImageURL({dir / "bad.jpg", ""}, screen, {}).ok());
    EXPECT_EQ(calls.size(), 2u);
  }
  std::vector<RecordingDesktop::Call> calls;
  const auto checked = makeCheckedDesktop(
      std::make_unique<RecordingDesktop>(calls, Status::Ok()), WithoutScreen::kRefuse);
  // The counterpart to the table: with the picture check on, the uncut JPEG is let through.
  EXPECT_TRUE(checked->prepare(bytesOf(good), screen, {}).ok());
}

TEST(CheckedDesktopTest, TheBackendsOwnAnswersPassThrough) {
  TempDir dir;
  writeSmallJpeg(dir / "a.jpg");
  std::vector<RecordingDesktop::Call> calls;
  const auto service =
      makeCheckedDesktop(std::make_unique<RecordingDesktop>(calls, Status::Error("inner refused")),
                         WithoutScreen::kRefuse);
  EXPECT_EQ(service->screens(), (std::vector<Screen>{Screen{"inner", 1, 2, 3, 4}}));
  const DesktopReadiness readiness = service->readiness();
  EXPECT_EQ(readiness.facts, std::vector<std::string>{"asked the inner"});
  EXPECT_EQ(readiness.problem, "inner problem");
  // The file is a real picture, a screen is given and the default options are an accepted fit, so
  // the call passes the wrapper's checks and the error can only be the backend's.
  const Status status =
      service->setDesktopImageURL({dir / "a.jpg", ""}, Screen{"inner"}, DesktopImageOptions{});
  EXPECT_EQ(status.message(), "inner refused");
  EXPECT_EQ(calls.size(), 1u);
}

}  // namespace

}  // namespace mureval
