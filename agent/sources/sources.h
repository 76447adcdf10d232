#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/fetch_with_retry.h"
#include "agent/sources/source_catalogue.h"
#include "platform/platform_services.h"

namespace mureval {

// `base` followed by the local date and time as "yyyyMMdd_HHmmss".
[[nodiscard]] std::string timestampedName(PlatformServices& platform, std::string_view base);

// Each source is handed its own catalogue row (`self`): its document URL,
// file-name base and entries come from there.

// The user's image URL, unchanged; never fails, fetches nothing.
[[nodiscard]] SourceResult resolveCustomImage(PlatformServices& platform, const SourceEntry& self,
                                              const std::string& customUrl);

// The fetching sources: nullopt after they have written their one error entry.
[[nodiscard]] std::optional<SourceResult> resolveBingImage(PlatformServices& platform,
                                                           const SourceEntry& self,
                                                           const RetryPolicy& policy);
[[nodiscard]] std::optional<SourceResult> resolveNatGeoImage(PlatformServices& platform,
                                                             const SourceEntry& self,
                                                             const RetryPolicy& policy);
[[nodiscard]] std::optional<SourceResult> resolveRedditImage(PlatformServices& platform,
                                                             const SourceEntry& self,
                                                             const std::string& subreddit,
                                                             const RetryPolicy& policy);

}  // namespace mureval
