/*
 * Turns the path a desktop names as its picture into one image file, and decodes that file. For a
 * slide show, GMarkup callbacks build a list of slides, the time selects a slide and which side of
 * it is showing, and the monitor's size selects one variant from that side. Whatever goes wrong
 * while resolving, the path passed in is returned instead, so errors surface only from the
 * decoders.
 */
#include "platform/linux/desktop/gsettings/shown_picture.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "platform/linux/image/image_decoder.h"
#include "platform/linux/image/pixbuf_reader.h"

namespace mureval {

namespace {

// A slide show is a small text file; anything larger is no slide show.
constexpr gsize kMaxSlideShowBytes = 1 << 20;

struct Variant {
  int width = 0;  // 0: the file names no size
  int height = 0;
  std::string path;
};

struct Slide {
  double duration = 0;
  std::vector<Variant> from;  // a static slide's file, or where a transition starts
  std::vector<Variant> to;    // where a transition ends; empty for a static slide
};

struct SlideShow {
  std::tm start{};
  // Set by any element closed inside <starttime>. Without it the cycle is counted from the epoch.
  bool hasStart = false;
  std::vector<Slide> slides;
};

// GMarkup's callbacks fill a SlideShow; `stack` holds the open elements.
struct Reader {
  SlideShow show;
  std::vector<std::string> stack;
  // Text since the last tag of either kind. Both callbacks clear it, so the whitespace around
  // nested elements never mixes with a value.
  std::string text;
  int sizeWidth = 0, sizeHeight = 0;
  bool sawSize = false;  // the open <file>, <from> or <to> lists <size> variants

  // The element around the innermost open one, or an empty name at the root. It works in both
  // callbacks because started() pushes before asking and ended() pops only at its end.
  const std::string& parent() const {
    static const std::string none;
    return stack.size() >= 2 ? stack[stack.size() - 2] : none;
  }
  // The list of the newest slide that `element` fills; null before the first slide and for other
  // elements. The pointer is for immediate use, since adding a slide may move the lists.
  std::vector<Variant>* variants(const std::string& element) {
    if (show.slides.empty()) return nullptr;
    if (element == "file" || element == "from") return &show.slides.back().from;
    if (element == "to") return &show.slides.back().to;
    return nullptr;
  }
};

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Without this check, substr() would throw on text that is empty or all whitespace.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int number(const std::string& text) {
  return static_cast<int>(std::strtol(trimmed(text).c_str(), nullptr, 10));
}

void started(GMarkupParseContext*, const gchar* name, const gchar** attributes,
             const gchar** values, gpointer data, GError**) {
  auto& r = *static_cast<Reader*>(data);
  r.stack.emplace_back(name);
  r.text.clear();
  const std::string element = name;
  if ((element == "static" || element == "transition") && r.parent() == "background") {
    r.show.slides.emplace_back();
  } else if (element == "file" || element == "from" || element == "to") {
    r.sawSize = false;
  } else if (element == "size") {
    // Reset first, so that a <size> lacking an attribute does not inherit the previous one's
    // number. A size left at 0 is passed over by variantFor's matching.
    r.sizeWidth = r.sizeHeight = 0;
    for (int i = 0; attributes[i] != nullptr; ++i) {
      if (std::string(attributes[i]) == "width") r.sizeWidth = number(values[i]);
      if (std::string(attributes[i]) == "height") r.sizeHeight = number(values[i]);
    }
  }
}

void ended(GMarkupParseContext*, const gchar* name, gpointer data, GError**) {
  auto& r = *static_cast<Reader*>(data);
  const std::string element = name;
  const std::string parent = r.parent();
  const std::string value = trimmed(r.text);
  if (parent == "starttime") {
    std::tm& t = r.show.start;
    r.show.hasStart = true;
    // std::tm counts years from 1900 and months from 0: 2024 is stored as 124 and March as 2.
    if (element == "year") t.tm_year = number(value) - 1900;
    if (element == "month") t.tm_mon = number(value) - 1;
    if (element == "day") t.tm_mday = number(value);
    if (element == "hour") t.tm_hour = number(value);
    if (element == "minute") t.tm_min = number(value);
    if (element == "second") t.tm_sec = number(value);
  } else if (element == "duration" && !r.show.slides.empty() &&
             (parent == "static" || parent == "transition")) {
    r.show.slides.back().duration = std::strtod(value.c_str(), nullptr);
  } else if (element == "size") {
    // A <size> adds to the list of the element around it, so the lookup goes by the parent's name.
    if (auto* list = r.variants(parent); list != nullptr && !value.empty()) {
      list->push_back({r.sizeWidth, r.sizeHeight, value});
    }
    // Set even for an empty <size>, so that stray text in the enclosing element is not taken for a
    // path when it closes.
    r.sawSize = true;
  } else if (auto* list = r.variants(element); list != nullptr && !r.sawSize && !value.empty()) {
    list->push_back({0, 0, value});
  }
  r.stack.pop_back();
  r.text.clear();
}

void textIn(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
  // One element's text can arrive in several calls, for example around a CDATA section, and is not
  // null-terminated; hence the append with a length.
  static_cast<Reader*>(data)->text.append(text, length);
}

std::optional<SlideShow> readSlideShow(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  const std::unique_ptr<gchar, decltype(&g_free)> owned(contents, &g_free);
  if (length > kMaxSlideShowBytes) return std::nullopt;
  const GMarkupParser parser{started, ended, textIn, nullptr, nullptr};
  Reader reader;
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &reader, nullptr);
  // end_parse() fails on a document that stops with elements still open, which parse() alone
  // accepts as input to be continued.
  const bool parsed = g_markup_parse_context_parse(context, contents,
                                                   static_cast<gssize>(length), nullptr) &&
                      g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  // Rejecting a show without slides here is what lets currentVariants call front() and back()
  // unchecked.
  if (!parsed || reader.show.slides.empty()) return std::nullopt;
  return std::move(reader.show);
}

// The variant for a monitor of width x height (see slideShownOn).
const Variant* variantFor(const std::vector<Variant>& variants, int width, int height) {
  if (variants.empty()) return nullptr;
  const double shape = double(width) / std::max(1, height);
  // The second pass runs only when no sized variant covers the monitor. For 1920x1080, both
  // 2560x1440 and 1920x1200 cover it; the first wins with a shape difference of 0 against about
  // 0.18, although the second matches the width.
  for (const bool mustCover : {true, false}) {
    const Variant* best = nullptr;
    double bestShape = 0;
    int bestWidth = 0;
    for (const Variant& v : variants) {
      if (v.width <= 0 || v.height <= 0) continue;
      if (mustCover && (v.width < width || v.height < height)) continue;
      const double d = std::abs(double(v.width) / v.height - shape);
      const int w = std::abs(v.width - width);
      // Strict comparisons keep the earlier variant on a full tie. With equal shapes the width
      // decides: for 1920x1080, 2560x1440 (640 off) beats 3840x2160 (1920 off).
      if (best == nullptr || d < bestShape || (d == bestShape && w < bestWidth)) {
        best = &v, bestShape = d, bestWidth = w;
      }
    }
    if (best != nullptr) return best;
  }
  return &variants.front();
}

// The slide show's picture at `now`.
const std::vector<Variant>& currentVariants(const SlideShow& show, std::time_t now) {
  double total = 0;
  for (const Slide& s : show.slides) total += std::max(0.0, s.duration);
  // fmod() has no useful answer for a zero or infinite cycle, so the first slide stands in.
  if (!(total > 0) || !std::isfinite(total)) return show.slides.front().from;
  std::tm start = show.start;
  // Lets mktime() work out whether daylight saving time applies on that date.
  start.tm_isdst = -1;
  const std::time_t origin = show.hasStart ? std::mktime(&start) : 0;
  double at = std::fmod(std::difftime(now, origin == -1 ? 0 : origin), total);
  // fmod() keeps the sign of its first operand, so a start in the future gives a negative offset:
  // -10 in a cycle of 60 becomes 50.
  if (at < 0) at += total;
  for (const Slide& s : show.slides) {
    const double d = std::max(0.0, s.duration);
    // With a 1795 s static slide and a 5 s transition, offset 1796 leaves 1 after the first slide,
    // below 2.5, so `from` shows; offset 1798 leaves 3, so `to` shows.
    if (at < d) return s.to.empty() || at < d / 2 ? s.from : s.to;
    at -= d;
  }
  // Only rounding in the subtractions can lead here, at the very end of the cycle.
  return show.slides.back().to.empty() ? show.slides.back().from : show.slides.back().to;
}

}  // namespace

std::string slideShownOn(const std::string& path, int width, int height, std::time_t now) {
  if (!path.ends_with(".xml")) return path;
  const std::optional<SlideShow> show = readSlideShow(path);
  if (!show) return path;
  const Variant* shown = variantFor(currentVariants(*show, now), width, height);
  // The current slide may list no file at all.
  if (shown == nullptr) return path;
  if (shown->path.starts_with('/')) return shown->path;
  // A name relative to the slide show's own folder.
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string resolved = std::string(folder) + "/" + shown->path;
  g_free(folder);
  return resolved;
}

Result<RgbImage> decodeShownPicture(const std::string& path, int monitorWidth, int monitorHeight,
                                    int coverWidth, int coverHeight) {
  // The monitor's size only selects the variant; the cover size only limits decoding.
  const std::string shown = slideShownOn(path, monitorWidth, monitorHeight, std::time(nullptr));
  if (isKnownPictureFile(shown)) return decodeImageFile(shown, coverWidth, coverHeight);
  return decodeWithPixbuf(shown);
}

}  // namespace mureval
