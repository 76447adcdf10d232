#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/desktop_chooser.h"

namespace mureval {

// One swaybg that a run started for one output, as the next run finds it:
// "$XDG_RUNTIME_DIR/mureval/swaybg-<output>". The process is told apart from
// a later one with the same pid by its start time (clock ticks after boot,
// as /proc/<pid>/stat gives it), so a run stops only the swaybg it started
// itself, never the user's own.
struct SwaybgInstance {
  std::string output;
  pid_t pid = 0;
  unsigned long long startTicks = 0;
  std::string unit;  // the transient user unit it runs in; empty when detached
  bool operator==(const SwaybgInstance&) const = default;
};

// The folder of the records, "$XDG_RUNTIME_DIR/mureval"; nullopt without an
// absolute XDG_RUNTIME_DIR.
[[nodiscard]] std::optional<std::string> swaybgRecordFolder(const EnvironmentLookup& env);

// The record's file in `folder` for `output`: "swaybg-" and the output name,
// each byte outside letters, digits, '.', '_' and '-' written as "%XX" (so
// "/" and ".." stay in the folder).
[[nodiscard]] std::string swaybgRecordPath(const std::string& folder, std::string_view output);

// The record as lines "output=", "pid=", "start=" and "unit=".
[[nodiscard]] std::string formatSwaybgRecord(const SwaybgInstance& instance);

// The record read back; nullopt unless it has an output, a pid above 1 and
// a start time, each once.
[[nodiscard]] std::optional<SwaybgInstance> parseSwaybgRecord(std::string_view text);

// The fields of /proc/<pid>/stat from the third (the state) on, as far as
// the 22nd (the start time); nullopt when the process is gone.
[[nodiscard]] std::optional<std::vector<std::string>> processStatFields(pid_t pid);

// The start time of process `pid` from /proc; nullopt when it is gone.
[[nodiscard]] std::optional<unsigned long long> processStartTicks(pid_t pid);

// Whether the process of `instance` still runs: the same pid with the same
// start time.
[[nodiscard]] bool isRunning(const SwaybgInstance& instance);

}  // namespace mureval
