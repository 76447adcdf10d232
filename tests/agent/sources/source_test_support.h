#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "agent/sources/sources.h"
#include "platform/fake/fake_platform_services.h"

namespace mureval {

// The bytes of tests/agent/sources/fixtures/<name>; fails the test when missing.
std::string readFixture(const std::string& name);

Bytes bytesOf(std::string_view text);

// A fetch that brought `body` back with no error.
Fetched bodyResponse(std::string_view body);

// 2020-04-02 13:05:09 UTC; the test binary runs with TZ=UTC, so its local
// stamp is "20200402_130509".
std::chrono::system_clock::time_point fixedClock();

// The console entry of one log call at fixedClock().
std::string consoleEntry(std::string_view message);

// Runs the fetching source `kind` (Bing, National Geographic or Reddit).
std::optional<SourceResult> resolveFetchingSource(SourceKind kind, PlatformServices& platform,
                                                  const RetryPolicy& policy,
                                                  const std::string& subreddit = "/r/wallpapers");

}  // namespace mureval
