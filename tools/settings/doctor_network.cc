// The network check: one fetch of what the chosen source asks for first,
// judged by the same reader the source applies to it.
#include <cstdio>
#include <string_view>

#include "agent/output/output.h"
#include "agent/sources/document_readers.h"
#include "agent/sources/sources.h"
#include "platform/linux/http_client.h"
#include "shared/setting_keys.h"
#include "tools/settings/doctor.h"

namespace mureval {

namespace {

// A function rather than a constant, since the text is put together from the source names at run
// time.
std::string chooseAnother() {
  return "Choose another source with mureval-settings set " + kWallpaperSource + " \"" +
         kBingSourceName + "\" (or " + quotedSourceNames(", ", false) + ").";
}

constexpr const char* kTryLater =
    "Try again later; if it persists, choose another source with mureval-settings set "
    "WallpaperSource.";

// The view shares the bytes and copies nothing, so it must not outlive them. The readers are
// handed it while readBody's caller still holds the body.
std::string_view asText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The search is case-sensitive, which is why connectionFailure looks for some causes in two
// spellings, such as "timed out" and "Timeout".
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The client's error message in plain words, the message itself after it.
std::string connectionFailure(const std::string& message) {
  // These words stay when no pattern below matches, so an unfamiliar message is still passed on,
  // just without an explanation.
  std::string words = "the transfer failed";
  // The first match wins, so the order counts. "Failed to connect to example.org port 443:
  // Connection timed out" fits both the connection and the timeout pattern and is described as a
  // connection nothing accepts, because that branch comes first.
  if (contains(message, "resolve proxy")) {
    words = "the proxy's name cannot be resolved";
  } else if (contains(message, "resolve host")) {
    words = "the host name cannot be resolved (no network, or no name server answers)";
  } else if (contains(message, "connect to") || contains(message, "Couldn't connect") ||
             contains(message, "refused")) {
    words = "nothing accepts the connection (the server is down, or the network blocks it)";
  } else if (contains(message, "timed out") || contains(message, "Timeout")) {
    words = "the server did not answer in time";
  } else if (contains(message, "SSL") || contains(message, "certificate") ||
             contains(message, "TLS")) {
    words = "the secure connection failed (the server's certificate was not accepted)";
  } else if (contains(message, "longer than the limit")) {
    words = "the answer is larger than the agent accepts";
  } else if (contains(message, "not an http or https URL")) {
    words = "it is not an http or https URL";
  }
  return words + ": " + message;
}

// The words continue a sentence that begins with the URL. failedFetch passes statuses from 400 up:
// 503 becomes "failed on the server's side (HTTP 503)", and 410, which has no case and is below
// 500, becomes "answered HTTP 410".
std::string statusWords(long status) {
  switch (status) {
    case 403: return "refused the request (HTTP 403 Forbidden)";
    case 404: return "does not exist (HTTP 404 Not Found)";
    case 429: return "refused the request as too frequent (HTTP 429 Too Many Requests)";
    default: break;
  }
  if (status >= 500) return "failed on the server's side (HTTP " + std::to_string(status) + ")";
  return "answered HTTP " + std::to_string(status);
}

// What a run does after this fetch failed.
std::string runOutcome(SourceKind kind) {
  // The clause starts with "so" because callers join it to a sentence. It covers a failed fetch
  // alone; what follows from a body that arrived but cannot be used is worded in readBody.
  return kind == SourceKind::kCustom
             ? "so runs end without a change and without a log entry"
             : "so runs end with an error entry";
}

// Expects a fetch whose body is an error. A status of 400 or more means the server answered and
// refused; with a lower one the transfer itself is taken to have failed, and the body's message
// tells how.
Check failedFetch(SourceKind kind, const std::string& url, const Fetched& fetch) {
  const std::string head = "Network: " + url + " ";
  if (fetch.httpStatus >= 400) {
    const long status = fetch.httpStatus;
    // This comes before the general cases because another subreddit would not help here: the
    // advice is to change the source.
    if (kind == SourceKind::kReddit && status == 403) {
      return problemCheck(head + statusWords(status) +
                              ": Reddit refuses anonymous JSON clients, " + runOutcome(kind),
                          chooseAnother());
    }
    std::string fix;
    // The order narrows the cases. After this branch and the custom one, a 403 or 404 can come
    // just from Bing or National Geographic, whose addresses the user cannot edit; what is left,
    // such as 429 or 500, may pass with time.
    if (status == 404 && kind == SourceKind::kReddit) {
      fix = "Check that the subreddit exists, then store it with mureval-settings set "
            "WallpaperSourceCustomSubreddit /r/NAME.";
    } else if (kind == SourceKind::kCustom) {
      fix = "Check the address in a browser and store a working one with mureval-settings set "
            "WallpaperSourceCustomURL URL.";
    } else if (status == 403 || status == 404) {
      fix = "The service no longer serves this address to mureval. " + chooseAnother();
    } else {
      fix = kTryLater;
    }
    return problemCheck(head + statusWords(status) + ", " + runOutcome(kind), fix);
  }
  // An empty message would leave the sentence hanging after its colon; with the substitute it
  // reads "the transfer failed: no data".
  const std::string message = fetch.body.message().empty() ? "no data" : fetch.body.message();
  return problemCheck(head + "brought nothing: " + connectionFailure(message) + "; " +
                          runOutcome(kind),
                      "Check the network connection and any proxy settings (http_proxy, "
                      "https_proxy), then run mureval-settings doctor again.");
}

std::string byteCount(std::size_t size) {
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

// Applies to the body the same reader a run uses, so a good answer means the content was
// understood and not merely received. The body may be empty; it is then reported as "0 bytes" and
// judged like any other.
Check readBody(SourceKind kind, const std::string& url, const Bytes& body) {
  const std::string head = "Network: " + url + " answered with " + byteCount(body.size());
  switch (kind) {
    case SourceKind::kBing:
      if (const auto path = bingImagePath(asText(body))) {
        return okCheck(head + "; the image path is " + *path);
      }
      return problemCheck(head + ", but no image URL can be read from it, so runs end with \"" +
                              kBingParseFailed + "\"",
                          kTryLater);
    case SourceKind::kNatGeo:
      if (const auto address = ogImageAddress(asText(body))) {
        return okCheck(head + "; the page holds the og:image tag, pointing at " + *address);
      }
      // The pattern is quoted in the message so that the user can search the page for it.
      return problemCheck(head + ", but the page holds no tag matching " +
                              std::string(ogImageTagPattern()) +
                              ", so runs end without a change and without a log entry",
                          chooseAnother());
    // The braces give `pick` a scope of its own; without them the jump to the custom case would
    // pass over its initialization, which C++ forbids.
    case SourceKind::kReddit: {
      const RedditPick pick = topRedditImage(asText(body));
      switch (pick.outcome) {
        case RedditPick::Outcome::kFound:
          return okCheck(head + "; the top image post is " + pick.url);
        case RedditPick::Outcome::kNotJson:
          return problemCheck(
              head + ", but it is not JSON, so runs end with \"" + kRedditParseFailed + "\"",
              chooseAnother());
        case RedditPick::Outcome::kNoCandidate:
          // The JSON was understood here, so the advice is another subreddit; an answer that is
          // not JSON leads to another source instead.
          return problemCheck(head + ", but none of its posts links a .jpg, .png or .gif "
                                     "picture, so runs end with an error entry",
                              "Choose a subreddit whose posts link pictures directly: "
                              "mureval-settings set WallpaperSourceCustomSubreddit /r/NAME.");
      }
      break;
    }
    case SourceKind::kCustom:
      if (const auto type = contentTypeForImageData(body)) {
        return okCheck(head + " of a " + *type + " picture");
      }
      // "nothing" takes seven characters and the terminator, which fills the array exactly. It
      // stays for an empty body, where front() must not be called. A web page starting with "<"
      // gives "0x3C".
      char first[8] = "nothing";
      if (!body.empty()) std::snprintf(first, sizeof first, "0x%02X", body.front());
      // A warning and not a problem, as the picture may still be accepted.
      return warningCheck(head + ", which does not start like a JPEG, PNG, GIF or TIFF "
                                 "picture (its first byte is " + first +
                                 "), so the desktop may refuse it",
                          "Store the address of the picture itself, not of a page showing it: "
                          "mureval-settings set WallpaperSourceCustomURL URL.");
  }
  // Reached just when a switch falls through without returning, which no listed outcome does.
  return okCheck(head);
}

}  // namespace

// Selects the source with the same function a run uses, fetches once, and yields at most one
// check. The list is empty when the custom address cannot be fetched at all, since checkSource
// reports that.
Checklist checkNetwork(PlatformServices& platform, const RunSettings& run) {
  const SourceEntry& source = sourceEntry(selectSource(run.sourceName));
  // Without a document of its own, the custom source's first fetch is the image.
  const std::string url =
      source.documentUrl ? source.documentUrl(platform, run.subreddit) : run.customUrl;
  // The source check has already said why such a text cannot work.
  if (!source.documentUrl && !CurlHttpClient::isFetchableUrl(url)) return {};
  const Fetched fetch =
      source.documentUrl ? platform.fetchDocumentURL(url) : platform.fetchURL(url);
  // The error has to be ruled out first, because readBody is given the dereferenced body.
  if (!fetch.body.ok()) return {failedFetch(source.kind, url, fetch)};
  return {readBody(source.kind, url, *fetch.body)};
}

}  // namespace mureval
