#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/fetch_with_retry.h"
#include "platform/platform_services.h"

namespace mureval {

// Progress for a person who starts the agent at a terminal, in lines of its
// own on standard error (not log entries). Shown only while standard error is
// a terminal and the logs go to the console; otherwise nothing is written, so
// the timer's runs and anything that reads the streams see no change.

// True when progress is shown: standard error is a terminal and no "filelog".
[[nodiscard]] bool showsTerminalProgress(PlatformServices& platform);

// Tells, after each attempt of one fetch with repeats, how it went and what
// follows: the reason of a failure and the wait before the next repeat.
class AttemptReport {
 public:
  AttemptReport(PlatformServices& platform, const std::optional<std::string>& url,
                const RetryPolicy& policy);

  // Attempt `number` (0: the first, k: repeat k) brought `outcome`.
  void attemptDone(std::int32_t number, const Status& outcome);

 private:
  std::string firstAttemptLine(const Status& outcome) const;
  std::string repeatLine(std::int32_t number, const Status& outcome) const;

  PlatformServices& platform_;
  const std::optional<std::string> url_;
  const RetryPolicy policy_;
  bool shown_;
};

// A one-line display of a download: nothing during its first second, then
// "\rmureval: 1.2 MB of 3.4 MB (35%), 800.0 kB/s" redrawn at most four times
// a second, the counts as libcurl reports them and the rate averaged since the start.
// Each report is passed on to `next` as well, when it is given.
class DownloadDisplay final : public TransferObserver {
 public:
  explicit DownloadDisplay(PlatformServices& platform, TransferObserver* next = nullptr);

  void transferAdvanced(std::uint64_t received, std::uint64_t expected) override;
  // Draws the last counts and ends the line with a line feed, when a line was shown.
  void finish();

 private:
  void draw(std::chrono::system_clock::time_point now);

  PlatformServices& platform_;
  TransferObserver* next_;
  const std::chrono::system_clock::time_point started_;
  std::chrono::system_clock::time_point drawn_{};
  std::uint64_t received_ = 0;
  std::uint64_t expected_ = 0;
  std::size_t width_ = 0;  // characters of the line on screen; 0: none yet
  bool behind_ = false;    // counts came in since the last draw
};

// "999 B", "1.5 kB", "12.3 MB": decimal units with one decimal above 999 bytes.
[[nodiscard]] std::string byteCountText(std::uint64_t bytes);

// `text` with each control character (C0, DEL and C1 in UTF-8) shown as "?",
// so that a remote text cannot steer the terminal.
[[nodiscard]] std::string printableText(std::string_view text);

}  // namespace mureval
