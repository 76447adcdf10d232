/*
 * Turns a subreddit's listing into one image address and file name: the fetched body goes to
 * topRedditImage, whose outcome decides between a log entry and a result.
 */
#include "agent/log_destinations.h"
#include "agent/sources/document_readers.h"
#include "agent/sources/sources.h"
#include "shared/zr_logger.h"

namespace mureval {

std::optional<SourceResult> resolveRedditImage(PlatformServices& platform,
                                               const SourceEntry& reddit,
                                               const std::string& subreddit,
                                               const RetryPolicy& policy) {
  // A subreddit of "/r/pics" gives the path "/r/pics/top.json?limit=10"; without the leading slash
  // it would run into the host name.
  const Result<std::string> body = fetchSourceDocument(
      platform, reddit.documentUrl(platform, subreddit), policy, reddit.downloadFailed);
  // fetchSourceDocument has already logged this failure; logging here would write a second entry.
  if (!body.ok()) return std::nullopt;
  RedditPick pick = topRedditImage(*body);
  switch (pick.outcome) {
    case RedditPick::Outcome::kNotJson:
      ZRErrFileLog(platform, errorLogFileName, reddit.parseFailed);
      return std::nullopt;
    case RedditPick::Outcome::kNoCandidate:
      // The catalogue row has no field for this case, hence the constant.
      ZRErrFileLog(platform, errorLogFileName, kRedditNoImage);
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
