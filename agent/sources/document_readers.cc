#include "agent/sources/document_readers.h"

#include <cstdint>
#include <map>

#include "util/json_document.h"
#include "util/regular_expression.h"
#include "util/text.h"

namespace mureval {

namespace {

using nlohmann::json;

constexpr std::string_view kOgImagePattern = R"re(<meta property="og:image" content="(.*)"/>)re";
constexpr std::string_view kOgImageOpening = R"(<meta property="og:image" content=")";
constexpr std::string_view kLastComponentPattern = R"(([^\/]+)$)";

// Member `name` of `value`; nullptr when `value` is null, not an object, or lacks it.
const json* member(const json* value, const char* name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto it = value->find(name);
  return it == value->end() ? nullptr : &*it;
}

const std::string* textOf(const json* value) {
  return value == nullptr ? nullptr : value->get_ptr<const json::string_t*>();
}

bool hasImageSuffix(std::string_view url) {
  return url.ends_with(".jpg") || url.ends_with(".png") || url.ends_with(".gif");
}

// One entry of the candidate table. A long double holds every JSON integer
// (64-bit signed or unsigned) and every double exactly, so counts of either
// kind compare numerically without loss.
struct Candidate {
  long double ups = 0;
  std::uint64_t order = 0;  // when the URL entered the table; kept when replaced
  std::string fileName;
};

// Applies one post to the table, in listing order.
void addPost(const json& post, std::map<std::string, Candidate>& table, std::uint64_t& next) {
  // An element or its "data" that is not an object, and a "url" that is
  // absent or not a text, make the post no candidate.
  const json* data = member(&post, "data");
  const std::string* url = textOf(member(data, "url"));
  if (url == nullptr || !hasImageSuffix(*url)) return;
  // The file name becomes part of the image path: a control character in it
  // (a NUL would cut the path short) makes the post no candidate. "." and
  // ".." cannot occur, as the name ends in an image suffix; ".jpg" is a name.
  auto fileName = lastPathComponent(*url);
  if (!fileName || containsControlCharacter(*fileName)) return;
  // An "ups" that is present but not a number (null, a text, a boolean)
  // counts as absent, so it removes the entry, like a missing "ups".
  const json* ups = member(data, "ups");
  if (ups == nullptr || !ups->is_number()) {
    table.erase(*url);
    return;
  }
  long double count = 0;
  if (const auto* u = ups->get_ptr<const json::number_unsigned_t*>()) {
    count = *u;
  } else if (const auto* i = ups->get_ptr<const json::number_integer_t*>()) {
    count = *i;
  } else if (const auto* d = ups->get_ptr<const json::number_float_t*>()) {
    count = *d;
  }
  auto [it, inserted] = table.try_emplace(*url);
  if (inserted) it->second.order = next++;
  it->second.ups = count;
  it->second.fileName = std::move(*fileName);
}

// True when `path`, put right after "http://<host>", leaves the host as it
// is: the text starts the path, the query or the fragment. Anything else
// would go on with the host's own text (".evil", ":81", "@evil" making the
// host a user name, "evil" a longer name), and a second slash or a backslash
// after the first is read by some clients as the start of another host.
bool keepsTheHost(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == '?' || path.front() == '#') return true;
  if (path.front() != '/') return false;
  return path.size() == 1 || (path[1] != '/' && path[1] != '\\');
}

}  // namespace

std::optional<std::string> bingImagePath(std::string_view body) {
  const auto document = parseJsonDocument(body);
  if (!document) return std::nullopt;
  const json* images = member(&*document, "images");
  if (images == nullptr || !images->is_array() || images->empty()) return std::nullopt;
  const std::string* url = textOf(member(&images->front(), "url"));
  if (url == nullptr || !keepsTheHost(*url)) return std::nullopt;
  return *url;
}

// The same match as a plain search for the tag pattern, in linear time.
// A plain search retries at every copy of the opening text, and each try runs
// the greedy group to the end of the line, which is quadratic on a long line
// full of copies. But when a try fails at one copy, every later copy on the
// same line fails too: whatever would follow a later copy up to a quote and
// "/>" also fits the group of the earlier one. So after a failed try the
// search goes on at the end of that line, as the engine's own "." finds it.
std::optional<std::string> ogImageAddress(std::string_view body) {
  static const RegularExpression kTag(kOgImagePattern);
  static const RegularExpression kRestOfLine(".*");
  static const icu::UnicodeString kOpening = icu::UnicodeString::fromUTF8(
      icu::StringPiece(kOgImageOpening.data(), kOgImageOpening.size()));
  const auto text = utf16FromUtf8(body);
  if (!text) return std::nullopt;
  int32_t from = 0;
  while (true) {
    const int32_t at = text->indexOf(kOpening, from);
    if (at < 0) return std::nullopt;
    if (const auto address = kTag.groupOfMatchAt(*text, at, 1)) {
      std::string result;
      address->toUTF8String(result);
      return result;
    }
    // The line holds the whole opening text, so this moves forward.
    const auto lineEnd = kRestOfLine.endOfMatchAt(*text, at);
    if (!lineEnd || *lineEnd <= at) return std::nullopt;
    from = *lineEnd;
  }
}

std::string_view ogImageTagPattern() { return kOgImagePattern; }

RedditPick topRedditImage(std::string_view body) {
  const auto document = parseJsonDocument(body);
  if (!document) return {RedditPick::Outcome::kNotJson, {}, {}};
  // A missing "data" or "children", and "children" that is not an array,
  // mean a listing without posts.
  const json* children = member(member(&*document, "data"), "children");
  if (children == nullptr || !children->is_array()) return {};

  std::map<std::string, Candidate> table;
  std::uint64_t next = 0;
  for (const json& post : *children) addPost(post, table, next);

  // Largest count first; among equal counts the URL that entered the table
  // first in listing order wins.
  auto best = table.end();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (best == table.end() || it->second.ups > best->second.ups ||
        (it->second.ups == best->second.ups && it->second.order < best->second.order)) {
      best = it;
    }
  }
  if (best == table.end()) return {};
  return {RedditPick::Outcome::kFound, best->first, best->second.fileName};
}

std::optional<std::string> lastPathComponent(std::string_view url) {
  if (!textFromUtf8(url)) return std::nullopt;
  static const RegularExpression kLastComponent(kLastComponentPattern);
  // No match can start before the last "/": the class excludes "/", and "$"
  // needs the end of the text (or a final line terminator) right after the
  // group. Searching only the tail gives the same match and keeps the search
  // linear; over the whole text it retries from every character before it.
  const auto slash = url.find_last_of('/');
  const auto tail = slash == std::string_view::npos ? url : url.substr(slash + 1);
  return kLastComponent.firstMatchGroup(tail, 1);
}

}  // namespace mureval
