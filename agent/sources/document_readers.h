#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mureval {

// What the image sources read from the documents they fetch, as pure
// functions of the body bytes: no platform, no log, no exception.

// The "url" text of element 0 of "images" in a Bing archive document.
// nullopt when the body is not a JSON object or array, and also for every
// other shape (a top-level array; "images" missing, not an array or empty;
// element 0 not an object; "url" missing or not a text), and for a "url"
// that, put after Bing's host, would name another host (one that starts
// neither the path, the query nor the fragment, or starts the path with a
// second slash or a backslash).
[[nodiscard]] std::optional<std::string> bingImagePath(std::string_view body);

// The address in the first match of the og:image meta tag pattern over the
// body decoded as UTF-8, unchanged (character references stay as written).
// nullopt when no line holds a match or the body is not well-formed UTF-8.
[[nodiscard]] std::optional<std::string> ogImageAddress(std::string_view body);

// The tag pattern ogImageAddress looks for (ICU syntax), for messages.
[[nodiscard]] std::string_view ogImageTagPattern();

// The most up-voted image post of a Reddit listing.
struct RedditPick {
  enum class Outcome {
    kFound,        // url and fileName are set
    kNotJson,      // not JSON, or its top level is neither an object nor an array
    kNoCandidate,  // JSON, but no post qualifies (also: no "data" or no "children")
  };
  Outcome outcome = Outcome::kNoCandidate;
  std::string url;       // the post's "url", unchanged
  std::string fileName;  // lastPathComponent of url; never empty, no control character
};
[[nodiscard]] RedditPick topRedditImage(std::string_view body);

// The text after the last "/" of `url` (all of it without a "/"): group 1 of
// the first match of "([^\/]+)$". nullopt when `url` ends in "/", is empty
// or is not well-formed UTF-8.
[[nodiscard]] std::optional<std::string> lastPathComponent(std::string_view url);

}  // namespace mureval
