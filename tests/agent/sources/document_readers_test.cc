/*
 * Checks the functions that turn a downloaded document into an image address or file name: Bing's
 * JSON, the og:image tag of a web page, a Reddit listing and the last part of a URL. They take
 * text and return a value, so the tests call them directly, mostly from tables whose failing row
 * is named by SCOPED_TRACE. Small helpers build the Reddit JSON and time a call. Timed tests on
 * very long input guard against searches that rescan the same text, and a randomized test compares
 * the page search with a plain regular expression.
 */
#include "agent/sources/document_readers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <random>
#include <string>

#include "util/regular_expression.h"
#include "util/text.h"
#include "tests/agent/sources/source_test_support.h"

namespace mureval {

using namespace std::string_literals;

namespace {

// A Reddit listing of the given posts, each the JSON of one post's "data".
std::string listing(std::initializer_list<std::string> posts) {
  std::string children;
  for (const auto& post : posts) {
    // The comma goes in front of each post but the first, as JSON allows none after the last
    // element.
    if (!children.empty()) children += ",";
    children += R"({"kind":"t3","data":)" + post + "}";
  }
  return R"({"kind":"Listing","data":{"children":[)" + children + "]}}";
}

std::string post(const std::string& url, int ups) {
  return R"({"url":")" + url + R"(","ups":)" + std::to_string(ups) + "}";
}

// Wall-clock seconds taken by `work`.
template <class Work>
double secondsFor(Work work) {
  // steady_clock never runs backwards, so a change of the system time during the work cannot
  // distort the result.
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(BingImagePathTest, ReadsUrlOfTheFirstImage) {
  EXPECT_EQ(bingImagePath(readFixture("bing_archive.json")),
            "/th?id=OHR.LaDigue_EN-US7878813025_1920x1080.jpg&rf=LaDigue_1920x1080.jpg&pid=hp");
  EXPECT_EQ(bingImagePath(R"({"images":[{"url":"/first.jpg"},{"url":"/second.jpg"}]})"),
            "/first.jpg");
  // The text is taken as it is, escapes decoded by the JSON reader only.
  EXPECT_EQ(bingImagePath(R"({"images":[{"url":"/th?id=a\u0026b c"}]})"), "/th?id=a&b c");
}

TEST(BingImagePathTest, OtherShapesGiveNothing) {
  // Where element 0 is unusable, element 1 holds a good "url" that must not be taken instead. The
  // "cut off" body has a complete "url" but lacks the closing ]}, which shows that the whole text
  // has to parse before anything is read from it.
  const struct {
    const char* name;
    const char* body;
  } kCases[] = {
      {"empty body", ""},
      {"HTML error page", "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>"},
      {"top level a text", R"("/a.jpg")"},
      {"top level an array", R"([{"images":[{"url":"/a.jpg"}]}])"},
      {"no images", R"({"tooltips":{}})"},
      {"images not an array", R"({"images":{"url":"/a.jpg"}})"},
      {"images empty", R"({"images":[]})"},
      {"element 0 not an object", R"({"images":["/a.jpg",{"url":"/b.jpg"}]})"},
      {"element 0 without url", R"({"images":[{"urlbase":"/a"},{"url":"/b.jpg"}]})"},
      {"url a number", R"({"images":[{"url":7}]})"},
      {"url null", R"({"images":[{"url":null}]})"},
      {"cut off", R"({"images":[{"url":"/a.jpg"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bingImagePath(c.body), std::nullopt);
  }
}

// Put after "http://<Bing's host>", a "url" may start the path, the query or
// the fragment; one that would make another host (or port) of it is refused.
TEST(BingImagePathTest, KeepsBingsHost) {
  const struct {
    const char* url;  // JSON text
    bool kept;
  } kCases[] = {
      {"/th?id=a.jpg", true},
      {"/", true},
      {"", true},
      {"?id=a.jpg", true},
      {"#a", true},
      {"/a//b\\\\c@d:1", true},
      {"@127.0.0.1:9/x.png", false},
      {"user:pass@127.0.0.1/x.png", false},
      {"//127.0.0.1/x.png", false},
      {"/\\\\127.0.0.1/x.png", false},
      {"\\\\127.0.0.1/x.png", false},
      {"http://127.0.0.1/x.png", false},
      {"http:x.png", false},
      {".127.0.0.1.nip.io/x.png", false},
      {":8080/x.png", false},
      {"th?id=a.jpg", false},
      {"%2F%2F127.0.0.1/x.png", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    // The URL goes into the JSON as written, so four backslashes in the table are two in the JSON
    // text and one in the decoded address.
    const std::string body = std::string(R"({"images":[{"url":")") + c.url + R"("}]})";
    EXPECT_EQ(bingImagePath(body).has_value(), c.kept);
  }
}

TEST(OgImageAddressTest, FollowsTheTagPatternExactly) {
  // There is no blank between the closing quote and the slash. The pattern needs the three
  // characters "/> side by side.
  const std::string kTag = R"(<meta property="og:image" content="https://img.example/a.jpg"/>)";
  // The address runs to the last "/> on the line, not to the end of its own tag. With two tags on
  // one line the result therefore spans both, up to the quote that closes "Heron". A line without
  // a match does not end the search, which goes on to later lines. The address is returned raw, so
  // &amp; stays &amp;. A byte that is not valid UTF-8 makes the whole page give nothing, even when
  // the tag itself is intact, whereas a NUL does no harm; the s suffix on that literal keeps the
  // NUL from ending the string early.
  const struct {
    const char* name;
    std::string page;
    std::optional<std::string> want;
  } kCases[] = {
      {"plain tag", "<head>" + kTag + "</head>", "https://img.example/a.jpg"},
      {"blank before />, alone on its line",
       "<meta property=\"og:image\" content=\"https://img.example/a.jpg\" />\n<title>x</title>",
       std::nullopt},
      {"blank before />, a quote and /> later on the line",
       R"(<meta property="og:image" content="https://img.example/a.jpg" /><meta name="x" content="y"/>)",
       R"(https://img.example/a.jpg" /><meta name="x" content="y)"},
      {"attributes the other way round",
       R"(<meta content="https://img.example/a.jpg" property="og:image"/>)", std::nullopt},
      {"single quotes", R"(<meta property='og:image' content='https://img.example/a.jpg'/>)",
       std::nullopt},
      {"upper case", R"(<META PROPERTY="og:image" CONTENT="https://img.example/a.jpg"/>)",
       std::nullopt},
      {"split between the attributes",
       "<meta property=\"og:image\"\ncontent=\"https://img.example/a.jpg\"/>", std::nullopt},
      {"split inside the address",
       "<meta property=\"og:image\" content=\"https://img.example/\na.jpg\"/>", std::nullopt},
      {"two tags on one line",
       kTag + R"(<meta property="og:title" content="Heron"/><p>x</p>)",
       R"(https://img.example/a.jpg"/><meta property="og:title" content="Heron)"},
      {"several on separate lines",
       kTag + "\n" + R"(<meta property="og:image" content="https://img.example/b.jpg"/>)",
       "https://img.example/a.jpg"},
      {"a broken tag first, a good one on a later line",
       "<meta property=\"og:image\" content=\"https://img.example/x.jpg\" />\n" + kTag,
       "https://img.example/a.jpg"},
      {"character reference kept",
       R"(<meta property="og:image" content="https://img.example/a.jpg?w=1&amp;h=2"/>)",
       "https://img.example/a.jpg?w=1&amp;h=2"},
      {"empty address", R"(<meta property="og:image" content=""/>)", ""},
      {"CRLF line ends", "<head>\r\n" + kTag + "\r\n</head>", "https://img.example/a.jpg"},
      {"non-ASCII address",
       "<meta property=\"og:image\" content=\"https://img.example/h\xC3\xA9ron.jpg\"/>",
       "https://img.example/h\xC3\xA9ron.jpg"},
      {"empty body", "", std::nullopt},
      {"invalid UTF-8 elsewhere in the page", "<p>caf\xE9</p>" + kTag, std::nullopt},
      {"NUL in the page", "<p>\0</p>"s + kTag, "https://img.example/a.jpg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so the empty address, a value holding "", is told apart from
    // nullopt.
    EXPECT_EQ(ogImageAddress(c.page), c.want);
  }
}

TEST(OgImageAddressTest, ReadsAPageWithItsHeadOnOneLine) {
  // The expected text still holds &amp;, as the address is passed on without decoding character
  // references.
  EXPECT_EQ(ogImageAddress(readFixture("natgeo_page.html")),
            "https://images.example/pod/2020-04-02.jpg?w=1600&amp;h=900");
}

// A head of 2 MB on one line: the greedy group runs to the end of the line
// and backs up to the last quote before "/>", which must stay linear.
TEST(OgImageAddressTest, TwoMegabyteLineStaysFast) {
  // The filler is full of quotes and has "/ > with a blank in it, but never the exact "/> that
  // ends a match. With the tag at the start, the group thus has to back up over some 2 MB to reach
  // the tag's own end.
  std::string filler;
  while (filler.size() < 2 * 1024 * 1024) {
    filler += R"(<meta name="k" content="v"><script>var a="\"/ >";</script>)";
  }
  const std::string kTag = R"(<meta property="og:image" content="https://img.example/a.jpg"/>)";
  const std::string kOpening = R"(<meta property="og:image" content=")";
  // Each copy is 35 characters, so 2 MB hold about 60,000 places where a match could start. A
  // search that read to the end of the line again from each of them would take tens of billions of
  // steps. When the line is closed at its end, the match starts at the first copy, so the expected
  // address is everything after that copy's 35 characters.
  std::string openings;
  while (openings.size() < 2 * 1024 * 1024) openings += kOpening;
  const struct {
    const char* name;
    std::string page;
    std::optional<std::string> want;
  } kCases[] = {
      {"tag at the start", kTag + filler, "https://img.example/a.jpg"},
      {"tag at the end", filler + kTag, "https://img.example/a.jpg"},
      {"no tag", filler, std::nullopt},
      {"copies of the opening, never closed", openings, std::nullopt},
      {"copies of the opening, closed at the end", openings + "\"/>",
       openings.substr(kOpening.size()) },
      {"copies on a line of their own, the tag below", openings + "\n" + kTag,
       "https://img.example/a.jpg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> got;
    // Only the call is timed; the pages were built beforehand. The lambda captures by reference so
    // that the result can be checked afterwards.
    const double seconds = secondsFor([&] { got = ogImageAddress(c.page); });
    EXPECT_EQ(got, c.want);
    EXPECT_LT(seconds, 2.0);
  }
}

// The search skips the rest of a line after a failed try; it must find what
// a plain search of the whole text finds, on pages built from the pieces
// that matter: the opening, quotes, "/>", blanks and every line terminator.
TEST(OgImageAddressTest, AgreesWithAPlainSearch) {
  // This is the reference that the faster search is held to. The raw string needs the delimiter re
  // because the pattern itself contains )" and would otherwise end there.
  const std::string kPattern = R"re(<meta property="og:image" content="(.*)"/>)re";
  // The opening is one whole piece, since single random characters would hardly ever spell it.
  // Multi-byte characters are whole pieces too, so each page is valid UTF-8 and the rule that
  // refuses broken text does not come into play.
  const char* const kPieces[] = {
      R"(<meta property="og:image" content=")", "\"/>", "\"", "/>", " ", "x", "\xC3\xA9",
      "\n", "\r\n", "\r", "\x0B", "\x0C", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9",
  };
  // The seed is fixed, so a failure comes back on the next run. The standard does not prescribe
  // how the distributions use the generator, so another standard library may build other pages.
  std::mt19937 random(20200402);
  // Both bounds are inclusive, hence the - 1. The length may be 0, which puts the empty page among
  // the cases.
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 14);
  int matched = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string page;
    // The length is drawn once for each page, in the loop's first clause; after that n only counts
    // down.
    for (int n = length(random); n > 0; --n) page += kPieces[piece(random)];
    const auto want = firstMatchGroup(kPattern, page, 1);
    // ASSERT ends the test at the first difference instead of reporting up to 5000 of them.
    // PrintToString shows control characters as escapes, so the page can be copied from the
    // message.
    ASSERT_EQ(ogImageAddress(page), want) << testing::PrintToString(page);
    // The bool adds 1 for a page with a match and 0 for one without.
    matched += want.has_value();
  }
  EXPECT_GT(matched, 100);  // the pages exercise both outcomes
  EXPECT_LT(matched, 4900);
}

TEST(TopRedditImageTest, ChoosesTheMostUpVotedImagePost) {
  const RedditPick pick = topRedditImage(readFixture("reddit_listing.json"));
  EXPECT_EQ(pick.outcome, RedditPick::Outcome::kFound);
  EXPECT_EQ(pick.url, "https://i.redd.it/7tq2desert.jpg");
  // The file name is the part of the URL after its last slash.
  EXPECT_EQ(pick.fileName, "7tq2desert.jpg");
}

TEST(TopRedditImageTest, RanksCandidates) {
  // Posts count by URL. A later post with the same URL replaces the count, and one without a
  // numeric "ups" removes the entry: with a at 100, b at 50 and then a at 10, b wins with 50.
  // Among equal counts the URL listed first wins, and a repeated URL keeps its first place.
  // Numbers are compared without loss: 9007199254740993 is 2^53 + 1, which as a double would equal
  // the 2^53 it is ranked against. Counts that do not fit the int of post() are written out as
  // JSON.
  const struct {
    const char* name;
    std::string body;
    std::string wantUrl;  // empty: no candidate
  } kCases[] = {
      {"120, 845 and 37",
       listing({post("https://x/a.jpg", 120), post("https://x/b.png", 845),
                post("https://x/c.gif", 37)}),
       "https://x/b.png"},
      {"0 up-votes is a candidate", listing({post("https://x/zero.jpg", 0)}),
       "https://x/zero.jpg"},
      {"negative counts rank too",
       listing({post("https://x/a.jpg", -5), post("https://x/b.jpg", -2)}), "https://x/b.jpg"},
      {"same URL: the later count wins",
       listing({post("https://x/a.jpg", 100), post("https://x/b.jpg", 50),
                post("https://x/a.jpg", 10)}),
       "https://x/b.jpg"},
      {"no ups removes the earlier entry",
       listing({post("https://x/a.jpg", 100), post("https://x/b.jpg", 50),
                R"({"url":"https://x/a.jpg"})"}),
       "https://x/b.jpg"},
      {"an entry removed can come back",
       listing({post("https://x/a.jpg", 100), R"({"url":"https://x/a.jpg"})",
                post("https://x/a.jpg", 7)}),
       "https://x/a.jpg"},
      {"ups not a number counts as absent",
       listing({post("https://x/a.jpg", 100), post("https://x/b.jpg", 50),
                R"({"url":"https://x/a.jpg","ups":"900"})"}),
       "https://x/b.jpg"},
      {"ups null counts as absent",
       listing({post("https://x/a.jpg", 100), post("https://x/b.jpg", 50),
                R"({"url":"https://x/a.jpg","ups":null})"}),
       "https://x/b.jpg"},
      {"ups a boolean counts as absent", listing({R"({"url":"https://x/a.jpg","ups":true})"}),
       ""},
      {"equal counts: first in listing order",
       listing({post("https://x/zz.jpg", 5), post("https://x/aa.jpg", 5)}), "https://x/zz.jpg"},
      {"equal counts, other order",
       listing({post("https://x/aa.jpg", 5), post("https://x/zz.jpg", 5)}), "https://x/aa.jpg"},
      {"a repeated URL keeps its place among equal counts",
       listing({post("https://x/a.jpg", 5), post("https://x/b.jpg", 5), post("https://x/a.jpg", 5)}),
       "https://x/a.jpg"},
      {"a fraction beats the integer below it",
       listing({R"({"url":"https://x/i.jpg","ups":10})", R"({"url":"https://x/f.jpg","ups":10.5})"}),
       "https://x/f.jpg"},
      {"largest unsigned beats largest signed",
       listing({R"({"url":"https://x/s.jpg","ups":9223372036854775807})",
                R"({"url":"https://x/u.jpg","ups":18446744073709551615})"}),
       "https://x/u.jpg"},
      {"integers beyond double precision stay apart",
       listing({R"({"url":"https://x/lo.jpg","ups":9007199254740992})",
                R"({"url":"https://x/hi.jpg","ups":9007199254740993})"}),
       "https://x/hi.jpg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const RedditPick pick = topRedditImage(c.body);
    EXPECT_EQ(pick.outcome, c.wantUrl.empty() ? RedditPick::Outcome::kNoCandidate
                                              : RedditPick::Outcome::kFound);
    // Without a candidate this also requires the URL to be left empty.
    EXPECT_EQ(pick.url, c.wantUrl);
  }
}

TEST(TopRedditImageTest, OnlyExactImageSuffixesAreCandidates) {
  // The suffix is compared with the end of the whole URL, case included. A query or a slash after
  // .jpg therefore rules a post out, and so does .gifv, although it contains .gif.
  const struct {
    const char* url;
    bool candidate;
  } kCases[] = {
      {"https://i.redd.it/a.jpg", true},
      {"https://i.redd.it/a.png", true},
      {"https://i.redd.it/a.gif", true},
      {"https://i.redd.it/a.JPG", false},
      {"https://i.redd.it/a.jpeg", false},
      {"https://i.imgur.com/a.gifv", false},
      {"https://i.redd.it/a.jpg?width=640", false},
      {"https://i.redd.it/a.jpg/", false},
      {"https://www.reddit.com/gallery/g0abcd", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    // The post is alone in its listing, so the outcome depends on its URL and not on its rank.
    const RedditPick pick = topRedditImage(listing({post(c.url, 10)}));
    EXPECT_EQ(pick.outcome, c.candidate ? RedditPick::Outcome::kFound
                                        : RedditPick::Outcome::kNoCandidate);
  }
}

TEST(TopRedditImageTest, TellsNotJsonFromNoCandidate) {
  // A lone text is valid JSON, yet it counts as kNotJson, while an array at the top level is
  // kNoCandidate. Any object or array that parses but leads to no usable post belongs to the
  // second outcome.
  const struct {
    const char* name;
    std::string body;
    RedditPick::Outcome want;
  } kCases[] = {
      {"empty body", "", RedditPick::Outcome::kNotJson},
      {"HTML page", "<html><body>Too Many Requests</body></html>", RedditPick::Outcome::kNotJson},
      {"lone text", R"("https://x/a.jpg")", RedditPick::Outcome::kNotJson},
      {"cut off", R"({"data":{"children":[)", RedditPick::Outcome::kNotJson},
      {"no data", R"({"kind":"Listing"})", RedditPick::Outcome::kNoCandidate},
      {"no children", R"({"data":{"after":null}})", RedditPick::Outcome::kNoCandidate},
      {"children not an array", R"({"data":{"children":{"data":{"url":"https://x/a.jpg","ups":1}}}})",
       RedditPick::Outcome::kNoCandidate},
      {"data not an object", R"({"data":[1]})", RedditPick::Outcome::kNoCandidate},
      {"top level an array", R"([{"data":{"children":[]}}])", RedditPick::Outcome::kNoCandidate},
      {"no posts", R"({"data":{"children":[]}})", RedditPick::Outcome::kNoCandidate},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(topRedditImage(c.body).outcome, c.want);
  }
}

TEST(TopRedditImageTest, SkipsPostsOfOtherShapes) {
  // Each listing holds one odd post before a good one with fewer up-votes.
  const struct {
    const char* name;
    const char* child;  // one element of "children"
  } kCases[] = {
      {"element not an object", R"("https://x/odd.jpg")"},
      {"data missing", R"({"kind":"t3"})"},
      {"data not an object", R"({"data":["https://x/odd.jpg",900]})"},
      {"url missing", R"({"data":{"ups":900}})"},
      {"url a number", R"({"data":{"url":7,"ups":900}})"},
      {"url an object", R"({"data":{"url":{"href":"https://x/odd.jpg"},"ups":900}})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The odd element is put into "children" as it is, because listing() would wrap it in a
    // well-formed "data" member. Where it claims 900 up-votes it would beat the good post's 1 if
    // it were accepted, and if reading stopped at it, nothing would be found.
    const std::string body = std::string(R"({"data":{"children":[)") + c.child +
                             R"(,{"data":{"url":"https://x/good.jpg","ups":1}}]}})";
    const RedditPick pick = topRedditImage(body);
    EXPECT_EQ(pick.outcome, RedditPick::Outcome::kFound);
    EXPECT_EQ(pick.url, "https://x/good.jpg");
  }
}

TEST(TopRedditImageTest, ControlCharacterInTheNameMakesNoCandidate) {
  const struct {
    const char* name;
    const char* url;  // as written in the JSON text
    bool candidate;
  } kCases[] = {
      {"NUL", R"(https://x/evil\u0000.jpg)", false},
      {"NUL that would cut the name short", R"(https://x/a.png\u0000.jpg)", false},
      {"line feed", R"(https://x/a\nb.jpg)", false},
      {"tab", R"(https://x/a\tb.jpg)", false},
      {"unit separator", R"(https://x/a\u001fb.jpg)", false},
      {"DEL", R"(https://x/a\u007fb.jpg)", false},
      {"control character before the last slash", R"(https://x\u0000/a.jpg)", true},
      {"name that is only the suffix", R"(https://x/.jpg)", true},
      {"dots before the suffix", R"(https://x/..jpg)", true},
      {"backslash", R"(https://x/a\\..\\b.jpg)", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string body = listing({std::string(R"({"url":")") + c.url + R"(","ups":900})",
                                      post("https://x/safe.jpg", 1)});
    const RedditPick pick = topRedditImage(body);
    ASSERT_EQ(pick.outcome, RedditPick::Outcome::kFound);
    // The odd post has 900 up-votes against 1, so safe.jpg can be the pick only if the odd one was
    // refused.
    EXPECT_EQ(pick.fileName == "safe.jpg", !c.candidate) << pick.fileName;
    EXPECT_FALSE(containsControlCharacter(pick.fileName));
  }
  // Alone in the listing, such a post leaves no candidate at all.
  EXPECT_EQ(topRedditImage(listing({R"({"url":"https://x/a\u0000.jpg","ups":5})"})).outcome,
            RedditPick::Outcome::kNoCandidate);
}

TEST(LastPathComponentTest, TakesTheTextAfterTheLastSlash) {
  // Without a slash the whole text is the name, and with nothing after the last slash there is no
  // name. Percent escapes are not decoded. A line feed is kept here, although topRedditImage
  // refuses a name that contains one, so a caller of this function alone has to check for control
  // characters itself. Text that is not valid UTF-8 gives nothing.
  const struct {
    std::string url;
    std::optional<std::string> want;
  } kCases[] = {
      {"https://x/a/b/photo.png", "photo.png"},
      {"photo.jpg", "photo.jpg"},
      {"https://x/a%20b.jpg", "a%20b.jpg"},
      {"https://x/.jpg", ".jpg"},
      {"https://x/h\xC3\xA9ron.jpg", "h\xC3\xA9ron.jpg"},
      {"https://x/a\nb.jpg", "a\nb.jpg"},
      {"https://x/dir/", std::nullopt},
      {"", std::nullopt},
      {"https://x/\xFF.jpg", std::nullopt},
  };
  for (const auto& c : kCases) {
    // PrintToString escapes the line feed and writes out the invalid byte, which keeps the trace
    // readable.
    SCOPED_TRACE(testing::PrintToString(c.url));
    EXPECT_EQ(lastPathComponent(c.url), c.want);
  }
}

TEST(LastPathComponentTest, LongSegmentsStayFast) {
  // The long run of letters is followed by a slash, so it is not the last part. A search that
  // tried each letter as the start of the name would walk on to that slash every time, about 20
  // billion steps for 200,000 letters.
  const std::string url = "https://x/" + std::string(200000, 'a') + "/b.jpg";
  std::optional<std::string> got;
  const double seconds = secondsFor([&] { got = lastPathComponent(url); });
  EXPECT_EQ(got, "b.jpg");
  EXPECT_LT(seconds, 1.0);
}

}  // namespace mureval
