// The XML property-list reader: a small XML tokenizer for the elements of the
// format and a stack of open containers of its own, so nesting costs no
// machine stack and every byte is looked at a bounded number of times.
#include <charconv>
#include <limits>

#include "platform/linux/plist_codec.h"
#include "platform/linux/plist_text.h"

namespace mureval {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a narrower view of the same characters, which is empty when there is only white space.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

enum class TagKind { kOpen, kClose, kEmpty };

struct Tag {
  // Points into the document text, so it lives no longer than that text.
  std::string_view name;
  TagKind kind = TagKind::kOpen;
};

// An array or dictionary whose end tag has not come yet.
struct Frame {
  // Chooses which of the two lists below is filled; the other stays empty.
  bool dictionary = false;
  PlistValue::Array items;
  PlistValue::Dictionary entries;
  // A key that has been read but whose value has not. While it is unset, a dictionary accepts only
  // a key or its own end tag.
  std::optional<std::string> pendingKey;
};

// read takes tags from nextTag and hands each to element. An opening container goes onto stack_; a
// scalar or a closed container goes through deliver to the container around it, or into result_
// when there is none. A failure anywhere ends the whole parse, so no method restores the state it
// leaves behind.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}
  std::optional<PlistValue> read();

 private:
  bool skipPast(std::string_view end);
  bool skipMarkup();
  std::optional<Tag> nextTag();
  std::optional<std::string> content(std::string_view name);
  bool appendCharacters(std::string_view raw, std::string& out) const;
  std::optional<PlistValue> scalar(const Tag& tag);
  bool element(const Tag& tag);
  bool closeFrame(const Tag& tag);
  void deliver(PlistValue value);

  std::string_view text_;
  // The reading position, which only moves forward.
  std::size_t at_ = 0;
  std::vector<Frame> stack_;
  std::optional<PlistValue> result_;
  // Counts scalars and containers, but not keys, against kMaxPlistValues.
  std::size_t values_ = 0;
};

// Leaves the position alone when `end` does not occur.
bool XmlReader::skipPast(std::string_view end) {
  const auto found = text_.find(end, at_);
  if (found == std::string_view::npos) return false;
  at_ = found + end.size();
  return true;
}

// Skips white space, comments, processing instructions and the document type
// declaration (with its internal subset) up to the next element's tag.
bool XmlReader::skipMarkup() {
  // Loops because these pieces may follow each other in any number. True only means nothing was
  // left unfinished: the position may be at the end of the text or at something that is not a tag.
  for (;;) {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    const std::string_view rest = text_.substr(at_);
    if (rest.starts_with("<?")) {
      if (!skipPast("?>")) return false;
    } else if (rest.starts_with("<!--")) {
      if (!skipPast("-->")) return false;
    } else if (rest.starts_with("<!DOCTYPE")) {
      int brackets = 0;
      // A '>' inside the square brackets of the internal subset closes a declaration there, not
      // the whole DOCTYPE.
      for (++at_; at_ < text_.size() && (text_[at_] != '>' || brackets > 0); ++at_) {
        brackets += text_[at_] == '[' ? 1 : text_[at_] == ']' ? -1 : 0;
      }
      // The test uses the position before the step, so reaching the end fails and a found '>' is
      // passed over.
      if (at_++ >= text_.size()) return false;
    } else {
      return true;
    }
  }
}

// The tag at the reading position (its attributes are passed over).
std::optional<Tag> XmlReader::nextTag() {
  // Anything but markup here is refused, so stray text between the elements of a container makes
  // the document malformed.
  if (!skipMarkup() || at_ >= text_.size() || text_[at_] != '<') return std::nullopt;
  Tag tag;
  std::size_t i = at_ + 1;
  if (i < text_.size() && text_[i] == '/') {
    tag.kind = TagKind::kClose;
    ++i;
  }
  const std::size_t start = i;
  while (i < text_.size() && !isSpace(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
  tag.name = text_.substr(start, i - start);
  // The open quote character, or 0 outside quotes. A '>' within a quoted attribute value does not
  // end the tag.
  char quote = 0;
  for (; i < text_.size() && (quote != 0 || text_[i] != '>'); ++i) {
    if (quote != 0) {
      if (text_[i] == quote) quote = 0;
    } else if (text_[i] == '"' || text_[i] == '\'') {
      quote = text_[i];
    }
  }
  if (i >= text_.size() || tag.name.empty()) return std::nullopt;
  // The slash of an empty element is the last character before '>', even after attributes, as in
  // <string a="b"/>.
  if (text_[i - 1] == '/' && tag.kind == TagKind::kOpen) tag.kind = TagKind::kEmpty;
  at_ = i + 1;
  return tag;
}

// Character data with its references resolved, appended to `out`.
bool XmlReader::appendCharacters(std::string_view raw, std::string& out) const {
  for (std::size_t i = 0; i < raw.size();) {
    const auto amp = raw.find('&', i);
    // Copies the plain run up to the next reference in one piece.
    out.append(raw.substr(i, amp == std::string_view::npos ? raw.size() - i : amp - i));
    if (amp == std::string_view::npos) return true;
    const auto semi = raw.find(';', amp);
    if (semi == std::string_view::npos) return false;
    const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    // Moves past the reference, so its replacement is not scanned again: "&amp;lt;" gives the text
    // "&lt;".
    i = semi + 1;
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // Hexadecimal after "#x", decimal otherwise: "&#x41;" and "&#65;" both give "A".
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // The number must use up all the digits. Surrogate numbers are let through and take their
      // three-byte form in appendUtf8.
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
          code > 0x10FFFF) {
        return false;
      }
      appendUtf8(out, code);
    } else {
      return false;
    }
  }
  return true;
}

// The text of element `name` up to its end tag, which is consumed too.
std::optional<std::string> XmlReader::content(std::string_view name) {
  // Gathers the pieces around comments and CDATA sections, so "a<!-- x -->b" reads as "ab".
  std::string out;
  for (;;) {
    const auto lt = text_.find('<', at_);
    if (lt == std::string_view::npos) return std::nullopt;
    if (!appendCharacters(text_.substr(at_, lt - at_), out)) return std::nullopt;
    at_ = lt;
    const std::string_view rest = text_.substr(at_);
    if (rest.starts_with("<![CDATA[")) {
      const auto end = text_.find("]]>", at_ + 9);
      if (end == std::string_view::npos) return std::nullopt;
      // CDATA is copied as it stands, with no references resolved; 9 is the length of its opening
      // mark.
      out.append(text_.substr(at_ + 9, end - at_ - 9));
      at_ = end + 3;
    } else if (rest.starts_with("<!--")) {
      if (!skipPast("-->")) return std::nullopt;
    } else {
      const auto tag = nextTag();
      // Elements here hold only text, so a child element or the end tag of another name is
      // malformed.
      if (!tag || tag->kind != TagKind::kClose || tag->name != name) return std::nullopt;
      return out;
    }
  }
}

// Gives a signed value wherever the number fits, and PlistUnsigned only above the int64 maximum.
std::optional<PlistValue> integerValue(std::string_view text) {
  text = trimmed(text);
  const bool negative = !text.empty() && text[0] == '-';
  // Takes off one sign. A second one, as in "--5", then fails, because an unsigned from_chars
  // accepts none.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // One more than the maximum is allowed because the least int64 has magnitude 2^63.
    if (magnitude > kMax + 1) return std::nullopt;
    // Negates in unsigned arithmetic, since negating 2^63 as a signed number would overflow.
    return PlistValue{static_cast<std::int64_t>(~magnitude + 1)};
  }
  if (magnitude > kMax) return PlistValue{PlistUnsigned{magnitude}};
  return PlistValue{static_cast<std::int64_t>(magnitude)};
}

std::optional<PlistValue> realValue(std::string_view text) {
  text = trimmed(text);
  // std::from_chars takes no leading plus. "+-1" keeps its plus, so that it is refused rather than
  // read as -1.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  double real = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
  // A number beyond the range of a double reads as infinite, as strtod has it.
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  // This error covers numbers too large and too small: "1e999" becomes infinity and "-1e-999"
  // becomes -0.0.
  if (error == std::errc::result_out_of_range) {
    const bool negative = text[0] == '-';
    const auto exponent = text.find_first_of("eE");
    const bool tiny = exponent + 1 < text.size() && text[exponent + 1] == '-';
    const double inf = std::numeric_limits<double>::infinity();
    return PlistValue{tiny ? (negative ? -0.0 : 0.0) : (negative ? -inf : inf)};
  }
  if (error != std::errc()) return std::nullopt;
  return PlistValue{real};
}

// The value of a scalar element whose tag was just read.
std::optional<PlistValue> XmlReader::scalar(const Tag& tag) {
  const std::string_view name = tag.name;
  if (name == "true" || name == "false") {
    // The long form <true></true> has to be read through its end tag, or that tag would be taken
    // for the end of a container.
    if (tag.kind == TagKind::kOpen && !content(name)) return std::nullopt;
    return PlistValue{name == "true"};
  }
  if (name != "string" && name != "integer" && name != "real" && name != "date" &&
      name != "data") {
    return std::nullopt;
  }
  // Stays empty for an element like <string/>. That is a valid string or data value, but integer,
  // real and date refuse it.
  std::string text;
  if (tag.kind == TagKind::kOpen) {
    auto read = content(name);
    if (!read) return std::nullopt;
    text = std::move(*read);
  }
  // A string keeps its surrounding white space, unlike the numbers and dates, which are trimmed.
  if (name == "string") return PlistValue{std::move(text)};
  if (name == "integer") return integerValue(text);
  if (name == "real") return realValue(text);
  if (name == "date") {
    const auto date = parseXmlDate(trimmed(text));
    return date ? std::optional<PlistValue>(PlistValue{PropertyDate{*date}}) : std::nullopt;
  }
  auto data = base64Decode(text);
  return data ? std::optional<PlistValue>(PlistValue{std::move(*data)}) : std::nullopt;
}

// Inside a dictionary a key must be pending, which element sees to before it reads a value. A
// repeated key is appended like any other.
void XmlReader::deliver(PlistValue value) {
  if (stack_.empty()) {
    result_ = std::move(value);
    return;
  }
  Frame& parent = stack_.back();
  if (parent.dictionary) {
    parent.entries.push_back({std::move(*parent.pendingKey), std::move(value)});
    // Moving the string out leaves the optional still set, so without the reset the next key would
    // be taken for a value.
    parent.pendingKey.reset();
  } else {
    parent.items.push_back(std::move(value));
  }
}

// The caller makes sure that a container is open.
bool XmlReader::closeFrame(const Tag& tag) {
  Frame& frame = stack_.back();
  // The end tag must match the innermost container, and a key still waiting for its value is an
  // error.
  if (tag.name != (frame.dictionary ? "dict" : "array") || frame.pendingKey) return false;
  // Taken out before the pop, which destroys the frame; deliver must then find the enclosing
  // container on top.
  Frame done = std::move(frame);
  stack_.pop_back();
  deliver(done.dictionary ? PlistValue{std::move(done.entries)} : PlistValue{std::move(done.items)});
  return true;
}

// One element inside or at the top of the document. False when the document
// is damaged or breaks a limit.
bool XmlReader::element(const Tag& tag) {
  if (tag.kind == TagKind::kClose) return !stack_.empty() && closeFrame(tag);
  // A dictionary between entries takes a key here. In a value's place "key" falls through to
  // scalar, which refuses it.
  if (!stack_.empty() && stack_.back().dictionary && !stack_.back().pendingKey) {
    if (tag.name != "key") return false;
    auto key = tag.kind == TagKind::kEmpty ? std::optional<std::string>("") : content("key");
    if (!key) return false;
    stack_.back().pendingKey = std::move(*key);
    return true;
  }
  if (++values_ > kMaxPlistValues) return false;
  if (tag.name == "array" || tag.name == "dict") {
    const bool dictionary = tag.name == "dict";
    if (tag.kind == TagKind::kEmpty) {
      deliver(dictionary ? PlistValue{PlistValue::Dictionary{}} : PlistValue{PlistValue::Array{}});
      return true;
    }
    // Only containers with separate start and end tags reach this limit, as an empty-element tag
    // opens no frame.
    if (stack_.size() >= kMaxPlistNesting) return false;
    stack_.emplace_back();
    stack_.back().dictionary = dictionary;
    return true;
  }
  auto value = scalar(tag);
  if (!value) return false;
  deliver(std::move(*value));
  return true;
}

std::optional<PlistValue> XmlReader::read() {
  // Passes over a UTF-8 byte order mark.
  if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  auto tag = nextTag();
  if (!tag) return std::nullopt;
  // The value may stand in a <plist> element or, as some writers leave it, alone.
  const bool wrapped = tag->name == "plist";
  // The second part also moves `tag` on to the element inside, so it must run only for a wrapped
  // document. An empty <plist/> is refused.
  if (wrapped && (tag->kind != TagKind::kOpen || !(tag = nextTag()))) return std::nullopt;
  do {
    if (!element(*tag)) return std::nullopt;
  } while (!result_ && (tag = nextTag()));
  if (!result_) return std::nullopt;
  if (wrapped) {
    const auto end = nextTag();
    if (!end || end->kind != TagKind::kClose || end->name != "plist") return std::nullopt;
  }
  // After the value only white space, comments and the like may follow, right up to the last byte.
  if (!skipMarkup() || at_ != text_.size()) return std::nullopt;
  return std::move(result_);
}

}  // namespace

// The reader only views `bytes`, and the text of the result is copied out of them, so they need to
// last only for this call.
std::optional<PlistValue> parseXmlPropertyList(std::string_view bytes) {
  return XmlReader(bytes).read();
}

}  // namespace mureval
