/*
 * These tests check what a person at a terminal sees while a fetch is retried or a picture
 * downloads. The retry tests run the fetch functions on a fake platform and compare both the lines
 * on standard error and the order of fetches, lines and waits. The display tests move the fake
 * clock by hand before each call, because drawing depends on the time passed since the display was
 * made. Progress shows only when standard error is a terminal and the logs do not go to files.
 */
#include "agent/terminal_progress.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fake/fake_platform_services.h"
#include "platform/platform_services_wrapper.h"
#include "tests/agent/log_destinations_reset.h"

namespace mureval {

namespace {

using namespace std::chrono_literals;

Fetched noData(const char* why) { return FakePlatformServices::noData(why); }
Fetched body(Bytes bytes) { return FakePlatformServices::body(std::move(bytes)); }

// Records fetches (F, P with a progress observer), waits (S) and writes to
// standard error (E) in one sequence, so a test sees that a line comes before
// the wait it announces.
class OrderRecorder final : public PlatformServicesWrapper {
 public:
  using PlatformServicesWrapper::PlatformServicesWrapper;
  // The letter is noted before the call is passed on, so the sequence is the order in which calls
  // were made, whatever the wrapped platform does with them.
  Fetched fetchURL(const std::optional<std::string>& url) override {
    order += 'F';
    return PlatformServicesWrapper::fetchURL(url);
  }
  Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                    TransferObserver& observer) override {
    order += 'P';
    return PlatformServicesWrapper::fetchURLReportingProgress(url, observer);
  }
  void sleepForSeconds(double seconds) override {
    order += 'S';
    PlatformServicesWrapper::sleepForSeconds(seconds);
  }
  void writeToStandardError(std::string_view bytes) override {
    order += 'E';
    PlatformServicesWrapper::writeToStandardError(bytes);
  }
  std::string order;
};

class TerminalProgressTest : public ConsoleLogsTest {
 protected:
  // Without a terminal the progress lines stay away, so the fixture turns it on for its platform.
  TerminalProgressTest() { platform_.standardErrorTerminal = true; }
  FakePlatformServices platform_;
};

// A policy reads as retry on or off, number of repeats, and seconds to wait. The first repeat
// follows at once, and a wait comes after each repeat, even the last or a successful one. With
// {true, 2, 30} and no data that gives FE, then FES twice: three fetches and two waits. A wait of
// 0 still makes the sleep call, but the line does not mention it.
TEST_F(TerminalProgressTest, EachFailedAttemptTellsItsReasonAndTheWaitAfterIt) {
  const std::string url = "http://127.0.0.1/a";
  const struct {
    const char* name;
    RetryPolicy policy;
    std::vector<Fetched> responses;
    std::string wantLines;
    std::string wantOrder;
  } kCases[] = {
      {"data at once", {true, 10, 30}, {body({1})}, "", "F"},
      {"retry off", {false, 10, 30}, {noData("Could not resolve host: x.test")},
       "mureval: cannot fetch " + url + ": Could not resolve host: x.test\n", "FE"},
      {"never",
       {true, 2, 30},
       {},
       "mureval: cannot fetch " + url + ": no response; trying again now, repeat 1 of 2\n"
       "mureval: repeat 1 of 2 failed: no response; trying again in 30 s, repeat 2 of 2\n"
       "mureval: repeat 2 of 2 failed: no response; giving up after a wait of 30 s\n",
       "FEFESFES"},
      {"data on a repeat",
       {true, 3, 5},
       {FakePlatformServices::noData("HTTP status 503", 503), noData("HTTP status 502"),
        body({1})},
       "mureval: cannot fetch " + url + ": HTTP status 503; trying again now, repeat 1 of 3\n"
       "mureval: repeat 1 of 3 failed: HTTP status 502; trying again in 5 s, repeat 2 of 3\n"
       "mureval: repeat 2 of 3 brought the data; going on after a wait of 5 s\n",
       "FEFESFES"},
      {"no waits",
       {true, 1, 0},
       {},
       "mureval: cannot fetch " + url + ": no response; trying again now, repeat 1 of 1\n"
       "mureval: repeat 1 of 1 failed: no response; giving up\n",
       "FEFES"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool imageForm : {false, true}) {
      SCOPED_TRACE(imageForm ? "image form" : "document form");
      FakePlatformServices fake;
      fake.standardErrorTerminal = true;
      // Each form gets a fresh fake and its own copy of the responses, so the second run starts
      // from the same state as the first.
      fake.responses.assign(c.responses.begin(), c.responses.end());
      // The fetch code sees only the recorder, which passes calls on; the written text is
      // therefore read from the fake and the order from the recorder.
      OrderRecorder platform(fake);
      if (imageForm) {
        static_cast<void>(fetchImageWithRetry(platform, url, c.policy));
      } else {
        static_cast<void>(fetchWithRetry(platform, url, c.policy));
      }
      EXPECT_EQ(fake.standardError, c.wantLines);
      // The image form asks for the download's progress on each attempt.
      std::string wantOrder = c.wantOrder;
      if (imageForm) std::replace(wantOrder.begin(), wantOrder.end(), 'F', 'P');
      EXPECT_EQ(platform.order, wantOrder);
      EXPECT_EQ(fake.standardOutput, "");
    }
  }
}

// Remote and stored texts reach the terminal without their control characters.
TEST_F(TerminalProgressTest, ControlCharactersAreShownAsQuestionMarks) {
  // The literal is split after \x9B because a hex escape would otherwise take in the following 2.
  // The bytes C2 9B are one C1 control character and become a single question mark, while C3 A9 is
  // a printable letter and stays.
  platform_.responses = {noData("bad\x1b]0;title\x07 \xC2\x9B" "2J caf\xC3\xA9")};
  static_cast<void>(fetchWithRetry(platform_, "http://127.0.0.1/\x1b[2J\r", {false, 0, 0}));
  EXPECT_EQ(platform_.standardError,
            "mureval: cannot fetch http://127.0.0.1/?[2J?: bad?]0;title? ?2J caf\xC3\xA9\n");
  EXPECT_EQ(printableText(""), "");
  EXPECT_EQ(printableText("\xC2"), "\xC2");  // a lone lead byte is not a C1 control
}

TEST_F(TerminalProgressTest, NothingIsToldWithoutATerminalOrWithFileLogs) {
  for (const bool terminal : {false, true}) {
    for (const bool fileLogs : {false, true}) {
      SCOPED_TRACE(testing::Message() << "terminal " << terminal << ", file logs " << fileLogs);
      FakePlatformServices platform;
      platform.standardErrorTerminal = terminal;
      // Both names are global, so they are set anew for each combination; an empty name means the
      // console.
      errorLogFileName = fileLogs ? "/logs/err.log" : "";
      logFileName = fileLogs ? "/logs/out.log" : "";
      EXPECT_EQ(showsTerminalProgress(platform), terminal && !fileLogs);
      static_cast<void>(fetchImageWithRetry(platform, "http://127.0.0.1/a", {true, 1, 3}));
      EXPECT_EQ(platform.standardError.empty(), !(terminal && !fileLogs));
      EXPECT_EQ(platform.fetchesAndSleeps, "FFS");  // the attempts stay as they were
    }
  }
}

// The display as a person sees it: quiet for a second, then one line redrawn
// in place (at most four times a second), closed with a line feed.
TEST_F(TerminalProgressTest, DownloadDisplayDrawsOneLineAfterTheFirstSecond) {
  // The fake clock moves only when the test sets it, so start is also the moment the display is
  // made.
  const auto start = platform_.clock;
  DownloadDisplay display(platform_);
  platform_.clock = start + 500ms;
  display.transferAdvanced(0, 0);
  EXPECT_EQ(platform_.standardError, "");
  platform_.clock = start + 1s;
  // 1500 of 3000000 bytes is 0.05%, shown as 0%, and 1500 bytes in one second is 1.5 kB/s.
  display.transferAdvanced(1500, 3000000);
  EXPECT_EQ(platform_.standardError, "\rmureval: 1.5 kB of 3.0 MB (0%), 1.5 kB/s");
  platform_.clock = start + 1100ms;
  display.transferAdvanced(2000, 3000000);  // too soon to redraw
  platform_.clock = start + 2s;
  // The rate is the average since the start: 3000000 bytes over 2 s is 1.5 MB/s, not the roughly 3
  // MB/s of the last second.
  display.transferAdvanced(3000000, 3000000);
  display.finish();
  EXPECT_EQ(platform_.standardError,
            "\rmureval: 1.5 kB of 3.0 MB (0%), 1.5 kB/s"
            "\rmureval: 3.0 MB of 3.0 MB (100%), 1.5 MB/s\n");
}

TEST_F(TerminalProgressTest, DownloadDisplayBlanksWhatAShorterLineLeaves) {
  const auto start = platform_.clock;
  DownloadDisplay display(platform_);
  platform_.clock = start + 1s;
  // With a total of 0 the line leaves out both the total and the percentage.
  display.transferAdvanced(1500, 0);  // no length announced
  platform_.clock = start + 3s;
  // 1500 bytes over 3 s is 500 B/s. That line is one character shorter than the one before, so one
  // blank covers the leftover "s".
  display.transferAdvanced(1500, 0);
  platform_.clock = start + 4s;
  display.finish();  // nothing new since the last line: only the line feed
  EXPECT_EQ(platform_.standardError,
            "\rmureval: 1.5 kB, 1.5 kB/s"
            "\rmureval: 1.5 kB, 500 B/s \n");
}

TEST_F(TerminalProgressTest, QuickDownloadShowsNothing) {
  DownloadDisplay display(platform_);
  // One millisecond short of the first drawing. As no line was drawn, finish() must not write a
  // line feed either.
  platform_.clock += 999ms;
  display.transferAdvanced(5000000, 5000000);
  display.finish();
  EXPECT_EQ(platform_.standardError, "");
}

// The unit is chosen after rounding: 999950 would round to 1000.0 kB, so it becomes 1.0 MB, while
// 999949 stays at 999.9 kB. PB is the largest unit here, so the number in front of it can pass
// 1000.
TEST(ByteCountTextTest, DecimalUnitsWithOneDecimal) {
  const struct {
    std::uint64_t bytes;
    const char* want;
  } kCases[] = {
      {0, "0 B"},          {999, "999 B"},         {1000, "1.0 kB"},
      {999949, "999.9 kB"}, {999950, "1.0 MB"},     {1234567890, "1.2 GB"},
      {UINT64_MAX, "18446.7 PB"},
  };
  for (const auto& c : kCases) EXPECT_EQ(byteCountText(c.bytes), c.want) << c.bytes;
}

}  // namespace

}  // namespace mureval
