#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/fetch_with_retry.h"
#include "platform/platform_services.h"

namespace mureval {

enum class SourceKind { kBing, kNatGeo, kReddit, kCustom };

// What an image source hands to the rest of the run.
struct SourceResult {
  std::optional<std::string> imageUrl;  // absent only after a page without its tag
  std::optional<std::string> fileName;  // a bare name, no folder
  bool needsExtension = false;          // true: sniff the extension from the bytes
};

// The error entries of the fetching sources, each the whole entry (no "%").
// Kept word for word, "melformed" included: the entries are what users and
// their scripts search the logs for.
inline constexpr const char* kBingDownloadFailed =
    "Error: could not download Bing JSON with Daily Image URL.";
inline constexpr const char* kBingParseFailed = "Error parsing Bing JSON: empty or melformed data.";
inline constexpr const char* kNatGeoDownloadFailed =
    "Error: could not download National Geo webpage to fetch image URL";
inline constexpr const char* kRedditDownloadFailed =
    "Error: could not download Reddit JSON with posts list.";
inline constexpr const char* kRedditParseFailed =
    "Error parsing Reddit JSON: empty or melformed data.";
inline constexpr const char* kRedditNoImage =
    "Error looking for image data in Subreddit. Couldn't find any URLs linking to images.";

// What a source may need from the run's settings.
struct SourceInputs {
  std::string customUrl;
  std::string subreddit;
  RetryPolicy policy;
};

// One image source: everything the run and the doctor need to know of it.
// Adding a source means a row here and its resolve function.
struct SourceEntry {
  SourceKind kind;
  const std::string& name;   // the WallpaperSource text that selects it
  const char* fileNameBase;  // of its timestampedName; nullptr: the name comes with the URL
  // The document the source fetches first; nullptr for the custom source,
  // which fetches none of its own.
  std::string (*documentUrl)(PlatformServices& platform, const std::string& subreddit);
  const char* downloadFailed;  // its entry when that fetch fails; nullptr when it cannot
  const char* parseFailed;     // its entry when the document is not JSON; nullptr when none
  // The chosen source's result; nullopt after it has written its one error
  // entry. It is handed its own row, so that it needs no look-up of itself.
  std::optional<SourceResult> (*resolve)(PlatformServices& platform, const SourceEntry& self,
                                         const SourceInputs& inputs);

  std::optional<SourceResult> operator()(PlatformServices& platform,
                                         const SourceInputs& inputs) const {
    return resolve(platform, *this, inputs);
  }
};

// Exact, case-sensitive match of the catalogue's names other than Bing's;
// anything else is Bing.
[[nodiscard]] SourceKind selectSource(const std::string& wallpaperSource);

// Every source, Bing (the default) first.
[[nodiscard]] std::span<const SourceEntry> sourceCatalogue();
[[nodiscard]] const SourceEntry& sourceEntry(SourceKind kind);

// The source names in quotes, in catalogue order, joined by ", " and by
// `lastJoin` before the last one; without Bing's when `withDefault` is false.
[[nodiscard]] std::string quotedSourceNames(std::string_view lastJoin, bool withDefault = true);

// The one document fetch of a fetching source: the body as text, or, after
// `downloadFailed` has been written as its one entry, the fetch's error
// (never logged). A body of zero bytes is data.
[[nodiscard]] Result<std::string> fetchSourceDocument(PlatformServices& platform,
                                                      const std::string& url,
                                                      const RetryPolicy& policy,
                                                      const char* downloadFailed);

// The web host of each service (a host or host:port). The environment
// variables MUREVAL_BING_HOST, MUREVAL_NATGEO_HOST and MUREVAL_REDDIT_HOST
// override the built-in hosts, so tests can point them at 127.0.0.1.
std::string bingHost(PlatformServices& platform);
std::string natGeoHost(PlatformServices& platform);
std::string redditHost(PlatformServices& platform);

// The document each fetching source asks for, on the hosts above.
std::string bingDocumentUrl(PlatformServices& platform);
std::string natGeoDocumentUrl(PlatformServices& platform);
// Plain concatenation: the subreddit text is expected to start with "/".
std::string redditDocumentUrl(PlatformServices& platform, const std::string& subreddit);

}  // namespace mureval
