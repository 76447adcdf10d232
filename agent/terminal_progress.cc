/*
 * Writes the progress of a fetch to standard error in two forms: AttemptReport adds a whole line
 * after an attempt, while DownloadDisplay redraws a single line in place. AttemptReport decides at
 * construction whether it shows anything; DownloadDisplay never asks, so that decision rests with
 * whoever creates it. A display needs finish after its last transferAdvanced, because only that
 * call ends the line.
 */
#include "agent/terminal_progress.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "agent/log_destinations.h"

namespace mureval {

namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kPrefix = "mureval: ";
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// "in 30 s", or "now" for a wait that returns at once.
std::string waitText(std::int32_t seconds) {
  return seconds > 0 ? "in " + std::to_string(seconds) + " s" : "now";
}

std::string repeatText(std::int32_t number, std::int32_t count) {
  return "repeat " + std::to_string(number) + " of " + std::to_string(count);
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  // The system clock can be set back between two readings. The clamp to 0 then gives draw a rate
  // of 0, where a negative one could not be cast to an unsigned count.
  return std::max(0.0, std::chrono::duration<double>(to - from).count());
}

}  // namespace

bool showsTerminalProgress(PlatformServices& platform) {
  return logFileName.empty() && errorLogFileName.empty() && platform.standardErrorIsTerminal();
}

AttemptReport::AttemptReport(PlatformServices& platform, const std::optional<std::string>& url,
                             const RetryPolicy& policy)
    : platform_(platform), url_(url), policy_(policy), shown_(showsTerminalProgress(platform)) {}

void AttemptReport::attemptDone(std::int32_t number, const Status& outcome) {
  if (!shown_) return;
  // A first attempt that succeeds stays silent, but a repeat that succeeds is reported, since an
  // earlier line told of the failure.
  if (number == 0 && outcome.ok()) return;
  const std::string line = number == 0 ? firstAttemptLine(outcome) : repeatLine(number, outcome);
  platform_.writeToStandardError(std::string(kPrefix) + line + "\n");
}

// The first attempt failed: its URL and reason, and the first repeat, which
// follows at once.
std::string AttemptReport::firstAttemptLine(const Status& outcome) const {
  std::string line = "cannot fetch" + (url_ ? " " + printableText(*url_) : std::string()) +
                     ": " + printableText(outcome.message());
  if (policy_.retryWhenNetworkDown && policy_.retryCount > 0) {
    line += "; trying again now, " + repeatText(1, policy_.retryCount);
  }
  return line;
}

// Every repeat is followed by the wait, also the last one and one that brought data.
std::string AttemptReport::repeatLine(std::int32_t number, const Status& outcome) const {
  const std::int32_t count = policy_.retryCount;
  const std::int32_t wait = policy_.retryInterval;
  const std::string after = wait > 0 ? " after a wait of " + std::to_string(wait) + " s" : "";
  if (outcome.ok()) return repeatText(number, count) + " brought the data; going on" + after;
  std::string line = repeatText(number, count) + " failed: " + printableText(outcome.message());
  // With 3 repeats and an interval of 30, a failed repeat 2 ends in "trying again in 30 s, repeat
  // 3 of 3", and a failed repeat 3 in "giving up after a wait of 30 s".
  if (number < count) return line + "; trying again " + waitText(wait) + ", " +
                             repeatText(number + 1, count);
  return line + "; giving up" + after;
}

DownloadDisplay::DownloadDisplay(PlatformServices& platform, TransferObserver* next)
    : platform_(platform), next_(next), started_(platform.now()) {}

void DownloadDisplay::transferAdvanced(std::uint64_t received, std::uint64_t expected) {
  // Passed on before the time limits below, so the next observer gets the reports that are not
  // drawn too.
  if (next_ != nullptr) next_->transferAdvanced(received, expected);
  received_ = received;
  expected_ = expected;
  behind_ = true;
  const Clock::time_point now = platform_.now();
  if (now - started_ < kQuietStart) return;
  // The limit applies only once a line is on screen; until then drawn_ holds no real time.
  if (width_ > 0 && now - drawn_ < kRedrawEvery) return;
  draw(now);
}

void DownloadDisplay::finish() {
  if (width_ == 0) return;
  // Counts held back by the redraw limit are drawn now, so the line left on screen shows the final
  // state.
  if (behind_) draw(platform_.now());
  platform_.writeToStandardError("\n");
}

// Overwrites the line from its start; blanks cover what a longer one left.
void DownloadDisplay::draw(Clock::time_point now) {
  std::string line = std::string(kPrefix) + byteCountText(received_);
  if (expected_ > 0) {
    // Rounded down, and capped at 100 in case more arrives than was expected: 1200000 of 3400000
    // bytes gives 35.
    const auto percent = std::min<std::uint64_t>(received_ * 100 / expected_, 100);
    line += " of " + byteCountText(expected_) + " (" + std::to_string(percent) + "%)";
  }
  const double seconds = secondsBetween(started_, now);
  const double rate = seconds > 0 ? static_cast<double>(received_) / seconds : 0;
  line += ", " + byteCountText(static_cast<std::uint64_t>(rate)) + "/s";
  const std::size_t shown = line.size();
  // If the widest line so far had 40 characters and this one has 36, 4 blanks are added. width_
  // never shrinks, so it also tells finish that a line was drawn.
  if (shown < width_) line.append(width_ - shown, ' ');
  width_ = std::max(width_, shown);
  drawn_ = now;
  behind_ = false;
  platform_.writeToStandardError("\r" + line);
}

std::string byteCountText(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static constexpr std::array<const char*, 5> kUnits{"kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // From 999.95 on, "%.1f" would round up to "1000.0", so the value moves to the next unit: 999949
  // bytes give "999.9 kB", 999950 give "1.0 MB". The last unit has no next one and may grow past
  // that.
  while (value >= 999.95 && unit + 1 < kUnits.size()) {
    value /= 1000;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return text.data();
}

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A C1 character is 0xC2 followed by 0x80 to 0x9F, and the pair becomes one "?". The length
    // check comes first, so a 0xC2 at the very end reads nothing beyond the text.
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) ++i;
    out += (c < 0x20 || c == 0x7F || c1) ? '?' : text[i];
  }
  return out;
}

}  // namespace mureval
