/*
 * Supplies what the source tests share: fixture bytes, ready-made responses, a fixed moment with
 * its matching console entry, and one entry point to the fetching resolvers. Static initialisation
 * sets the zone to UTC, which the expected local stamps rely on.
 */
#include "tests/agent/sources/source_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace mureval {

namespace {

// Every formatter of this binary renders UTC, whatever the machine's zone.
const bool kUtc = [] {
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the new TZ now, as localtime_r is not required to reread it.
  tzset();
  return true;
}();

}  // namespace

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(MUREVAL_SOURCES_FIXTURES) + "/" + name, std::ios::binary);
  // This check does not end the function, so a missing fixture still returns an empty string and
  // the caller carries on with it.
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Fetched bodyResponse(std::string_view body) { return FakePlatformServices::body(bytesOf(body)); }

std::chrono::system_clock::time_point fixedClock() {
  using namespace std::chrono;
  return sys_days{year{2020} / April / 2} + hours{13} + minutes{5} + seconds{9};
}

std::string consoleEntry(std::string_view message) {
  // The time is spelled out here, so it must change together with fixedClock().
  return "\n[2020-04-02 13:05:09.000] " + std::string(message) + "\n";
}

std::optional<SourceResult> resolveFetchingSource(SourceKind kind, PlatformServices& platform,
                                                  const RetryPolicy& policy,
                                                  const std::string& subreddit) {
  switch (kind) {
    case SourceKind::kBing: return resolveBingImage(platform, sourceEntry(kind), policy);
    case SourceKind::kNatGeo: return resolveNatGeoImage(platform, sourceEntry(kind), policy);
    case SourceKind::kReddit:
      return resolveRedditImage(platform, sourceEntry(kind), subreddit, policy);
    case SourceKind::kCustom: break;
  }
  // Reached for kCustom, whose resolver takes no retry policy: the running test fails and the
  // caller gets no result.
  ADD_FAILURE() << "not a fetching source";
  return std::nullopt;
}

}  // namespace mureval
