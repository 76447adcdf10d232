/*
 * Builds the addresses of the documents the fetching sources request, each from a scheme, a host
 * the environment may override and a fixed path; the environment is asked anew on every call.
 */
#include "agent/sources/hosts.h"

namespace mureval {

namespace {

// The override from the environment, or `builtIn` when it is unset or empty
// (an empty text names no host).
std::string hostFor(PlatformServices& platform, const char* variable, const char* builtIn) {
  const auto value = platform.environmentValue(variable);
  return value && !value->empty() ? *value : std::string(builtIn);
}

}  // namespace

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
  // With "/r/pics" the path becomes "/r/pics/top.json?limit=10"; without its leading slash the
  // text would run into the host name.
  return "http://" + redditHost(platform) + subreddit + "/top.json?limit=10";
}

}  // namespace mureval
