#include "agent/log_destinations.h"
#include "agent/sources/document_readers.h"
#include "agent/sources/hosts.h"
#include "agent/sources/sources.h"
#include "shared/zr_logger.h"

namespace mureval {

std::optional<SourceResult> resolveRedditImage(PlatformServices& platform,
                                               const std::string& subreddit,
                                               const RetryPolicy& policy) {
  const DocumentFetch fetch =
      fetchWithRetry(platform, redditDocumentUrl(platform, subreddit), policy);
  if (!fetch.data || fetch.error) {
    ZRErrFileLog(platform, errorLogFileName,
                 "Error: could not download Reddit JSON with posts list.");
    return std::nullopt;
  }
  const Bytes& body = *fetch.data;
  RedditPick pick = topRedditImage({reinterpret_cast<const char*>(body.data()), body.size()});
  switch (pick.outcome) {
    case RedditPick::Outcome::kNotJson:
      ZRErrFileLog(platform, errorLogFileName,
                   "Error parsing Reddit JSON: empty or melformed data.");
      return std::nullopt;
    case RedditPick::Outcome::kNoCandidate:
      ZRErrFileLog(platform, errorLogFileName,
                   "Error looking for image data in Subreddit. Couldn't find any URLs linking "
                   "to images.");
      return std::nullopt;
    case RedditPick::Outcome::kFound:
      break;
  }
  // The name already ends in its image suffix, so needsExtension stays false.
  SourceResult result;
  result.imageUrl = std::move(pick.url);
  result.fileName = std::move(pick.fileName);
  return result;
}

}  // namespace mureval
