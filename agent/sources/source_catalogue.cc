#include "agent/sources/source_catalogue.h"

#include "agent/log_destinations.h"
#include "agent/sources/sources.h"
#include "shared/setting_keys.h"
#include "shared/zr_logger.h"

namespace mureval {

namespace {

// The override from the environment, or `builtIn` when it is unset or empty
// (an empty text names no host).
std::string hostFor(PlatformServices& platform, const char* variable, const char* builtIn) {
  const auto value = platform.environmentValue(variable);
  return value && !value->empty() ? *value : std::string(builtIn);
}

const SourceEntry kSources[] = {
    {SourceKind::kBing, kBingSourceName, "bing_daily",
     [](PlatformServices& platform, const std::string&) { return bingDocumentUrl(platform); },
     kBingDownloadFailed, kBingParseFailed,
     [](PlatformServices& platform, const SourceEntry& self, const SourceInputs& in) {
       return resolveBingImage(platform, self, in.policy);
     }},
    {SourceKind::kNatGeo, kNatGeoSourceName, "nat_geo",
     [](PlatformServices& platform, const std::string&) { return natGeoDocumentUrl(platform); },
     kNatGeoDownloadFailed, nullptr,
     [](PlatformServices& platform, const SourceEntry& self, const SourceInputs& in) {
       return resolveNatGeoImage(platform, self, in.policy);
     }},
    {SourceKind::kReddit, kRedditSourceName, nullptr, redditDocumentUrl, kRedditDownloadFailed,
     kRedditParseFailed,
     [](PlatformServices& platform, const SourceEntry& self, const SourceInputs& in) {
       return resolveRedditImage(platform, self, in.subreddit, in.policy);
     }},
    {SourceKind::kCustom, kCustomSourceName, "custom_image", nullptr, nullptr, nullptr,
     [](PlatformServices& platform, const SourceEntry& self,
        const SourceInputs& in) -> std::optional<SourceResult> {
       return resolveCustomImage(platform, self, in.customUrl);
     }},
};

}  // namespace

std::span<const SourceEntry> sourceCatalogue() { return kSources; }

const SourceEntry& sourceEntry(SourceKind kind) {
  for (const SourceEntry& entry : kSources) {
    if (entry.kind == kind) return entry;
  }
  return kSources[0];  // every kind has its row; Bing is the fallback all the same
}

std::string quotedSourceNames(std::string_view lastJoin, bool withDefault) {
  std::string out;
  const auto entries = sourceCatalogue().subspan(withDefault ? 0 : 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // With " or " as lastJoin, three names read "a", "b" or "c"; a single name gets no join.
    if (i > 0) out += i + 1 == entries.size() ? std::string(lastJoin) : std::string(", ");
    out += "\"" + entries[i].name + "\"";
  }
  return out;
}

Result<std::string> fetchSourceDocument(PlatformServices& platform, const std::string& url,
                                        const RetryPolicy& policy, const char* downloadFailed) {
  // No data and an error count alike: the document form keeps the error of
  // the last attempt only when that attempt brought no data.
  const Result<Bytes> fetched = fetchWithRetry(platform, url, policy);
  if (!fetched.ok()) {
    ZRErrFileLog(platform, errorLogFileName, downloadFailed);
    return fetched.status();
  }
  // Copied by range, not as a C string, so zero bytes inside the body are kept.
  return std::string(fetched->begin(), fetched->end());
}

SourceKind selectSource(const std::string& wallpaperSource) {
  // Exact comparison: no trimming, no case folding, no normalisation. Bing's
  // own name is not compared: it selects Bing by matching no other.
  for (const SourceEntry& entry : sourceCatalogue()) {
    if (entry.kind != SourceKind::kBing && wallpaperSource == entry.name) return entry.kind;
  }
  return SourceKind::kBing;
}

std::string bingHost(PlatformServices& platform) {
  return hostFor(platform, "MUREVAL_BING_HOST", "www.bing.com");
}

std::string natGeoHost(PlatformServices& platform) {
  return hostFor(platform, "MUREVAL_NATGEO_HOST", "www.nationalgeographic.com");
}

std::string redditHost(PlatformServices& platform) {
  return hostFor(platform, "MUREVAL_REDDIT_HOST", "www.reddit.com");
}

std::string bingDocumentUrl(PlatformServices& platform) {
  return "https://" + bingHost(platform) + "/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US";
}

std::string natGeoDocumentUrl(PlatformServices& platform) {
  return "http://" + natGeoHost(platform) + "/photography/photo-of-the-day/";
}

std::string redditDocumentUrl(PlatformServices& platform, const std::string& subreddit) {
  return "http://" + redditHost(platform) + subreddit + "/top.json?limit=10";
}

}  // namespace mureval
