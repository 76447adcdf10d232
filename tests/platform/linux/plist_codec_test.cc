#include "platform/linux/plist_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mureval {

namespace {

// A binary list of the given objects (already encoded), with four-byte
// offsets and references; object 0 is the top.
std::string binaryList(const std::vector<std::string>& objects) {
  const auto be = [](std::uint64_t value, int width) {
    std::string out;
    for (int i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::uint64_t table = out.size();
  for (const auto offset : offsets) out += be(offset, 4);
  out += std::string(6, '\0') + "\x04\x04" + be(objects.size(), 8) + be(0, 8) + be(table, 8);
  return out;
}

// An array object naming the given objects.
std::string arrayObject(const std::vector<std::uint32_t>& refs) {
  std::string out;
  if (refs.size() < 15) {
    out += static_cast<char>(0xA0 | refs.size());
  } else {
    out += "\xAF\x12";
    for (int i = 4; i-- > 0;) out += static_cast<char>((refs.size() >> (8 * i)) & 0xFF);
  }
  for (const auto ref : refs) {
    for (int i = 4; i-- > 0;) out += static_cast<char>((ref >> (8 * i)) & 0xFF);
  }
  return out;
}

// `depth` arrays, each holding the next.
std::string nestedBinary(std::size_t depth) {
  std::vector<std::string> objects;
  for (std::uint32_t i = 0; i + 1 < depth; ++i) objects.push_back(arrayObject({i + 1}));
  objects.push_back(arrayObject({}));
  return binaryList(objects);
}

std::string nestedXml(std::size_t depth) {
  std::string out = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (std::size_t i = 0; i < depth; ++i) out += "<array>";
  for (std::size_t i = 0; i < depth; ++i) out += "</array>";
  return out + "</plist>";
}

double secondsToParse(const std::string& bytes, bool* parsed) {
  const auto start = std::chrono::steady_clock::now();
  *parsed = parsePropertyList(bytes).has_value();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PlistCodecTest, NestingPastTheLimitIsRefusedWithoutRecursion) {
  // 100,000 levels would overflow the machine stack of any recursive reader.
  const struct {
    const char* name;
    std::string bytes;
    bool parses;
  } kCases[] = {
      {"xml at the limit", nestedXml(kMaxPlistNesting), true},
      {"xml one past it", nestedXml(kMaxPlistNesting + 1), false},
      {"xml 25,000 deep", nestedXml(25000), false},
      {"binary at the limit", nestedBinary(kMaxPlistNesting), true},
      {"binary one past it", nestedBinary(kMaxPlistNesting + 1), false},
      {"binary 100,000 deep", nestedBinary(100000), false},
      {"binary array holding itself", binaryList({arrayObject({0})}), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsePropertyList(c.bytes).has_value(), c.parses);
  }
}

TEST(PlistCodecTest, SharedObjectsThatUnfoldBeyondTheValueLimitAreRefused) {
  // 40 arrays, each naming the next twice: a few hundred bytes that unfold
  // into 2^40 values.
  std::vector<std::string> objects;
  for (std::uint32_t i = 0; i < 40; ++i) objects.push_back(arrayObject({i + 1, i + 1}));
  objects.push_back("\x09");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(parsePropertyList(binaryList(objects)).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// `count` booleans, each an object of its own, in one binary array.
std::string wideBinary(std::uint32_t count) {
  std::vector<std::string> objects{""};
  std::vector<std::uint32_t> refs;
  for (std::uint32_t i = 1; i <= count; ++i) {
    objects.push_back("\x09");
    refs.push_back(i);
  }
  objects[0] = arrayObject(refs);
  return binaryList(objects);
}

// `count` keys in one XML dictionary, as a writer lays them out.
std::string wideXml(int count) {
  std::string xml = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (int i = 0; i < count; ++i) {
    xml += "\t<key>key" + std::to_string(i) + "</key>\n\t<integer>" + std::to_string(i) +
           "</integer>\n";
  }
  return xml + "</dict>\n</plist>\n";
}

// The quickest of three parses, so that a busy machine does not skew it.
double fastestParse(const std::string& bytes) {
  bool parsed = false;
  double best = secondsToParse(bytes, &parsed);
  EXPECT_TRUE(parsed);
  for (int i = 0; i < 2; ++i) best = std::min(best, secondsToParse(bytes, &parsed));
  return best;
}

TEST(PlistCodecTest, WideDocumentsParseInLinearTime) {
  // Four times the entries take about four times as long; a reader that
  // looks back over the entries so far for each new one takes sixteen.
  const struct {
    const char* name;
    std::string small;
    std::string large;
  } kCases[] = {
      {"binary array of booleans", wideBinary(25000), wideBinary(100000)},
      {"xml dictionary", wideXml(50000), wideXml(200000)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const double small = fastestParse(c.small);
    const double large = fastestParse(c.large);
    EXPECT_LT(large, 10 * small) << small << " s, then " << large << " s";
  }
}

}  // namespace

}  // namespace mureval
