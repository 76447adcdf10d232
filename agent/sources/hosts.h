#pragma once

#include <string>

#include "platform/platform_services.h"

namespace mureval {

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
