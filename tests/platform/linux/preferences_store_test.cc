/*
 * Checks PlistPreferencesStore against real files in temporary folders: what it reads, what it
 * writes, and what it leaves alone. Files come either from the store's own setter or from outside,
 * by raw bytes or the Python script behind runFixture, so that neither the reader nor the writer
 * is judged only by its counterpart. kindsFixture is the shared expectation and must match what
 * that script writes and checks. The last tests fork processes that share nothing but the file
 * path, to check that parallel writers keep each other's keys and that readers see no half-written
 * list.
 */
#include "platform/linux/preferences_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace {

using platform_test::modeOf;
using platform_test::readFile;
using platform_test::runCommand;
using platform_test::sourceDir;
using platform_test::TempDir;
using platform_test::writeFile;
using Dictionary = PropertyValue::Dictionary;
using State = PlistPreferencesStore::FileState;

// The values plist_fixture.py writes and checks, one of every kind.
Dictionary kindsFixture() {
  // Dates count seconds from 2001-01-01 00:00:00 UTC, so earlier ones are negative: 1999-12-31
  // lies 367 days before, 367 * 86400 = 31708800. The large integer does not fit in 32 bits, and
  // the text holds two-byte and three-byte UTF-8 characters.
  return {
      {"text", PropertyValue("Bing Daily Image \xC3\xA9\xE4\xB8\xAD")},
      {"emptyText", PropertyValue("")},
      {"integer", PropertyValue(42)},
      {"negative", PropertyValue(-7)},
      {"large", PropertyValue(std::int64_t{1} << 40)},
      {"real", PropertyValue(2.5)},
      {"negativeReal", PropertyValue(-0.125)},
      {"true", PropertyValue(true)},
      {"false", PropertyValue(false)},
      {"date", PropertyValue(PropertyDate{736257600})},             // 2024-05-01 12:00:00 UTC
      {"dateBefore2001", PropertyValue(PropertyDate{-31708800})},   // 1999-12-31 00:00:00 UTC
      {"data", PropertyValue(Bytes{0x00, 0x01, 0xFE, 0xFF})},
      {"emptyData", PropertyValue(Bytes{})},
      {"array", PropertyValue(PropertyValue::Array{PropertyValue(1), PropertyValue("two"),
                                                   PropertyValue(PropertyValue::Array{
                                                       PropertyValue(3.5)})})},
      {"dictionary", PropertyValue(Dictionary{{"nested", PropertyValue(true)},
                                              {"empty", PropertyValue(Dictionary{})}})},
  };
}

// The modes "xml", "binary" and "dates" put a list at `path`, whose folder must exist; "check"
// examines the list already there. Callers take 0 as success.
int runFixture(const std::string& mode, const std::string& path) {
  return runCommand(
      {"/usr/bin/python3", sourceDir() + "/tests/platform/linux/plist_fixture.py", mode, path});
}

const char* stateName(State state) {
  switch (state) {
    case State::kMissing: return "missing";
    case State::kEmpty: return "empty";
    case State::kUnreadable: return "unreadable";
    case State::kCorrupt: return "corrupt";
    case State::kNotADictionary: return "not a dictionary";
    case State::kXml: return "xml";
    case State::kBinary: return "binary";
  }
  // With no default above, a compiler that checks enum switches can report a state added without a
  // name; this line serves values outside the enum.
  return "?";
}

// The fixture sets the paths but creates neither the folder nor the file, so a test can also start
// with both missing.
class PreferencesStoreTest : public testing::Test {
 protected:
  std::string folder() const { return temp_ / "mureval"; }
  std::string file() const { return folder() + "/com.mureval.plist"; }
  // ASSERT_EQ needs a function returning void, and its failure leaves only this helper, not the
  // calling test. A second call fails, because mkdir refuses an existing folder.
  void makeFolder() const { ASSERT_EQ(mkdir(folder().c_str(), 0700), 0); }

  TempDir temp_;
  // Must stay below temp_: members are initialised in order of declaration, and this path is built
  // from temp_.
  PlistPreferencesStore store_{temp_ / "mureval/com.mureval.plist"};
};

TEST_F(PreferencesStoreTest, ReadsEveryKindFromXmlAndBinaryLists) {
  makeFolder();
  // Both passes use the same path and the same store_, so the binary list replaces the XML one and
  // must be recognised afresh.
  for (const auto& [format, wantState] : {std::pair{"xml", State::kXml},
                                          std::pair{"binary", State::kBinary}}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(runFixture(format, file()), 0);
    const auto snapshot = store_.readAll();
    EXPECT_EQ(stateName(snapshot.state), stateName(wantState));
    for (const auto& [key, want] : kindsFixture()) {
      SCOPED_TRACE(key);
      const auto got = store_.copyPreferenceValue(key);
      ASSERT_TRUE(got.has_value());
      // Compared apart from the value, so that a number read back as the wrong kind shows up as
      // such in the failure output.
      EXPECT_EQ(got->kind(), want.kind()) << static_cast<int>(got->kind());
      EXPECT_TRUE(*got == want);
    }
    // The loop above looks up wanted keys only; the count catches extra ones.
    EXPECT_EQ(snapshot.values.size(), kindsFixture().size());
  }
}

TEST_F(PreferencesStoreTest, WrittenFileReadsBackHereAndInAnotherPlistReader) {
  // The first call has to create folder and file; each later one rewrites a list that must keep
  // the keys before it.
  for (const auto& [key, value] : kindsFixture()) {
    ASSERT_TRUE(store_.setPreferenceValue(key, value).ok()) << key;
  }
  const auto snapshot = store_.readAll();
  EXPECT_EQ(stateName(snapshot.state), "xml");
  EXPECT_TRUE(snapshot.values == kindsFixture());
  // A second, independent parser finds mistakes that the store's writer and reader might share and
  // so hide from each other.
  EXPECT_EQ(runFixture("check", file()), 0) << readFile(file());
}

TEST_F(PreferencesStoreTest, UnusableFilesReadAsEmptyAndStayUntouched) {
  // An empty string is still a file, of zero bytes, and so differs from nullopt. The explicit
  // length 11 counts the eight header characters plus three bytes, too few for the 32-byte trailer
  // that ends a binary list.
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file; "<folder>": a folder at the path
    State want;
  } kCases[] = {
      {"missing", std::nullopt, State::kMissing},
      {"empty", "", State::kEmpty},
      {"garbage", "this is not a property list", State::kCorrupt},
      {"truncated xml", "<?xml version=\"1.0\"?><plist><dict><key>a</key>", State::kCorrupt},
      {"truncated binary", std::string("bplist00\xD1\x01\x02", 11), State::kCorrupt},
      {"array at the top",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
       State::kNotADictionary},
      {"folder at the path", "<folder>", State::kUnreadable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string path = temp / "com.mureval.plist";
    // An absent optional equals no string, so the "missing" case passes by both branches and
    // creates nothing.
    if (c.bytes == "<folder>") {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else if (c.bytes) {
      writeFile(path, *c.bytes);
    }
    PlistPreferencesStore store(path);
    const auto snapshot = store.readAll();
    EXPECT_EQ(stateName(snapshot.state), stateName(c.want));
    EXPECT_TRUE(snapshot.values.empty());
    EXPECT_EQ(store.copyPreferenceValue("a"), std::nullopt);
    // Reading must not repair, truncate or move a damaged file.
    if (c.bytes && c.bytes != "<folder>") {
      EXPECT_EQ(readFile(path), *c.bytes);
    }
    if (!c.bytes) {
      // Nor may reading create the file it did not find.
      EXPECT_EQ(access(path.c_str(), F_OK), -1);
    }
  }
}

TEST_F(PreferencesStoreTest, EveryReadSeesTheFileAsItIsNow) {
  makeFolder();
  // Two stores on one path: what `other` writes, and then the removal of the file, must show in
  // store_ at once, which a cached copy would prevent.
  PlistPreferencesStore other(file());
  ASSERT_TRUE(other.setPreferenceValue("RetryCount", PropertyValue(3)).ok());
  EXPECT_EQ(store_.copyPreferenceValue("RetryCount"), PropertyValue(3));
  ASSERT_TRUE(other.setPreferenceValue("RetryCount", PropertyValue(4)).ok());
  EXPECT_EQ(store_.copyPreferenceValue("RetryCount"), PropertyValue(4));
  ASSERT_EQ(unlink(file().c_str()), 0);
  EXPECT_EQ(store_.copyPreferenceValue("RetryCount"), std::nullopt);
}

TEST_F(PreferencesStoreTest, SetterCreatesPrivateFolderAndKeepsOtherKeys) {
  ASSERT_TRUE(store_.setPreferenceValue("A", PropertyValue("one")).ok());
  // The mask picks the bits of group and others: 0700 & 0077 is 0, while 0755 & 0077 would leave
  // 0055.
  EXPECT_EQ(modeOf(folder()) & 0077, 0);
  EXPECT_EQ(modeOf(file()), 0600);
  ASSERT_TRUE(store_.setPreferenceValue("B", PropertyValue(true)).ok());
  // Replaces a text with a real, so the key must take on the new kind as well as the new value.
  ASSERT_TRUE(store_.setPreferenceValue("A", PropertyValue(2.5)).ok());

  const auto values = store_.readAll().values;
  EXPECT_TRUE(values == (Dictionary{{"A", PropertyValue(2.5)}, {"B", PropertyValue(true)}}));
  // Only the list and its lock file; no temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no particular order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"com.mureval.plist", "com.mureval.plist.lock"}));
}

TEST_F(PreferencesStoreTest, AbsentValueRemovesTheKey) {
  ASSERT_TRUE(store_.setPreferenceValue("A", PropertyValue("one")).ok());
  ASSERT_TRUE(store_.setPreferenceValue("B", PropertyValue("two")).ok());
  EXPECT_TRUE(store_.setPreferenceValue("A", std::nullopt).ok());
  EXPECT_EQ(store_.copyPreferenceValue("A"), std::nullopt);
  EXPECT_EQ(store_.copyPreferenceValue("B"), PropertyValue("two"));

  TempDir other;
  PlistPreferencesStore fresh(other / "sub/com.mureval.plist");
  // Removing a key from a list that does not exist succeeds and must not create the list.
  EXPECT_TRUE(fresh.setPreferenceValue("A", std::nullopt).ok());
  EXPECT_EQ(access((other / "sub/com.mureval.plist").c_str(), F_OK), -1);
}

TEST_F(PreferencesStoreTest, WritingOverADamagedFileKeepsACopy) {
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"garbage", "not a list"},
      {"array at the top", "<plist version=\"1.0\"><array><true/></array></plist>"},
  };
  // The second case is a well-formed list with the wrong top level; it gets the same treatment as
  // garbage, since there is no dictionary to add the key to.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string path = temp / "com.mureval.plist";
    writeFile(path, c.bytes);
    PlistPreferencesStore store(path);
    EXPECT_TRUE(store.setPreferenceValue("A", PropertyValue(1)).ok());
    // The old bytes must survive beside the new list, which starts again with only the key just
    // set.
    EXPECT_EQ(readFile(path + ".corrupt"), c.bytes);
    EXPECT_TRUE(store.readAll().values == (Dictionary{{"A", PropertyValue(1)}}));
  }
}

TEST_F(PreferencesStoreTest, UnreadableFileIsNeverReplaced) {
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(file().c_str(), 0700), 0);  // a folder where the list belongs
  // Unlike damaged content, which is set aside, a path that cannot be read makes the setter fail.
  EXPECT_FALSE(store_.setPreferenceValue("A", PropertyValue(1)).ok());
  struct stat st{};
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(PreferencesStoreTest, SetterKeepsTheValuesAndFormatOfABinaryFile) {
  makeFolder();
  ASSERT_EQ(runFixture("binary", file()), 0);
  ASSERT_TRUE(store_.setPreferenceValue("added", PropertyValue("x")).ok());
  // The expected result is the whole fixture plus one key, so a value lost or altered by the
  // rewrite shows.
  auto want = kindsFixture();
  want.emplace("added", PropertyValue("x"));
  const auto snapshot = store_.readAll();
  // A list the store creates itself is XML; an existing binary one has to stay binary.
  EXPECT_EQ(stateName(snapshot.state), "binary");
  EXPECT_TRUE(snapshot.values == want);
}

TEST_F(PreferencesStoreTest, IntegersKeepTheirSignAndRange) {
  makeFolder();
  // "beyond" is 2^64 - 1, above the signed 64-bit range. It must be read as INT64_MAX;
  // reinterpreting its bits would give -1, the same as "minusOne".
  writeFile(file(),
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
            "<key>min</key><integer>-9223372036854775808</integer>"
            "<key>max</key><integer>9223372036854775807</integer>"
            "<key>minusOne</key><integer>-1</integer>"
            "<key>beyond</key><integer>18446744073709551615</integer>"
            "</dict></plist>");
  const struct {
    const char* key;
    std::int64_t want;
  } kCases[] = {
      {"min", INT64_MIN}, {"max", INT64_MAX}, {"minusOne", -1}, {"beyond", INT64_MAX}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store_.copyPreferenceValue(c.key), PropertyValue(c.want));
  }
  ASSERT_TRUE(store_.setPreferenceValue("written", PropertyValue(INT64_MIN)).ok());
  EXPECT_EQ(store_.copyPreferenceValue("written"), PropertyValue(INT64_MIN));
  // Setting "written" rewrote the list, so this value has now passed through the writer too.
  EXPECT_EQ(store_.copyPreferenceValue("minusOne"), PropertyValue(-1));
}

TEST_F(PreferencesStoreTest, BinaryDatesKeepFractionsOnBothSidesOfTheEpoch) {
  makeFolder();
  ASSERT_EQ(runFixture("dates", file()), 0);
  const struct {
    const char* key;
    double want;
  } kCases[] = {
      {"before", -1.75}, {"long before", -100.5}, {"after", 736257600.5}, {"just after", 0.25}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    const auto value = store_.copyPreferenceValue(c.key);
    ASSERT_TRUE(value.has_value());
    // get_if yields null when another kind is held, and otherwise points into `value`, which must
    // outlive `date`.
    const auto* date = std::get_if<PropertyDate>(&value->storage());
    ASSERT_NE(date, nullptr);
    EXPECT_NEAR(date->secondsSinceReferenceDate, c.want, 1e-6);
  }
}

TEST_F(PreferencesStoreTest, WrittenDatesKeepWholeSecondsRoundedDown) {
  makeFolder();
  // Rounding goes towards the past, not towards zero: -1.75 becomes -2, two seconds before 2001
  // and so 23:59:58, where truncation would give -1 and 23:59:59.
  const struct {
    double seconds;
    double want;
    const char* wantXml;
  } kCases[] = {
      {-1.75, -2, "<date>2000-12-31T23:59:58Z</date>"},
      {5.999, 5, "<date>2001-01-01T00:00:05Z</date>"},
      {736257600, 736257600, "<date>2024-05-01T12:00:00Z</date>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_TRUE(store_.setPreferenceValue("d", PropertyValue(PropertyDate{c.seconds})).ok());
    EXPECT_EQ(store_.copyPreferenceValue("d"), PropertyValue(PropertyDate{c.want}));
    // Looks at the text itself, as the read above would also pass if writer and reader shared the
    // same wrong offset.
    EXPECT_NE(readFile(file()).find(c.wantXml), std::string::npos) << readFile(file());
  }
}

// Runs `body` in `count` child processes and returns how many exited with 0.
template <typename Body>
int inChildren(int count, Body body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    // _exit ends the child here, so it neither runs on into the rest of the test nor repeats the
    // exit handlers and buffered output inherited from the parent.
    if (pid == 0) _exit(body(i) ? 0 : 1);
    children.push_back(pid);
  }
  int succeeded = 0;
  for (const pid_t pid : children) {
    int status = 0;
    // A child killed by a signal does not count as succeeded, whatever its body had done.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++succeeded;
    }
  }
  return succeeded;
}

TEST_F(PreferencesStoreTest, ConcurrentWritersLoseNoKey) {
  constexpr int kWriters = 10;
  constexpr int kKeysEach = 20;
  const std::string path = file();
  const int ok = inChildren(kWriters, [&](int writer) {
    // Built after the fork, so each writer has its own store and can coordinate with the others
    // only through the file system.
    PlistPreferencesStore store(path);
    for (int k = 0; k < kKeysEach; ++k) {
      const std::string key = "w" + std::to_string(writer) + "-" + std::to_string(k);
      // One failed write ends this child with status 1, which lowers `ok` below kWriters.
      if (!store.setPreferenceValue(key, PropertyValue(writer * 100 + k)).ok()) return false;
    }
    return true;
  });
  EXPECT_EQ(ok, kWriters);

  const auto values = store_.readAll().values;
  // 10 * 20 = 200 keys. A writer that saved over a list read before another's change would drop
  // keys and lower the count.
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kWriters * kKeysEach));
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int k = 0; k < kKeysEach; ++k) {
      const std::string key = "w" + std::to_string(writer) + "-" + std::to_string(k);
      const auto found = values.find(key);
      ASSERT_NE(found, values.end()) << key;
      // Writer 3 with k = 7 stored 307 under "w3-7"; k stays below 100, so no two keys share a
      // number and a mix-up is visible.
      EXPECT_EQ(found->second, PropertyValue(writer * 100 + k)) << key;
    }
  }
}

TEST_F(PreferencesStoreTest, ReadersDuringWritesAlwaysSeeACompleteFile) {
  // Written before the fork, so the reader can treat a missing file, or one without "base", as a
  // failure from its first read.
  ASSERT_TRUE(store_.setPreferenceValue("base", PropertyValue("kept")).ok());
  const std::string path = file();
  const std::string done = temp_ / "writers-done";
  const pid_t reader = fork();
  if (reader == 0) {
    PlistPreferencesStore store(path);
    int reads = 0;
    // Goes on until the marker exists and at least 100 reads are done, so quick writers cannot
    // leave the reader with hardly anything checked.
    while (access(done.c_str(), F_OK) != 0 || reads < 100) {
      const auto snapshot = store.readAll();
      if (snapshot.state != State::kXml || !snapshot.values.contains("base")) _exit(1);
      ++reads;
    }
    _exit(0);
  }
  const int ok = inChildren(4, [&](int writer) {
    PlistPreferencesStore store(path);
    // The 100 blobs add up to 400 KiB before encoding, so the list grows and a write in place
    // would be open to readers for longer.
    const Bytes blob(4 * 1024, static_cast<std::uint8_t>(writer));
    for (int k = 0; k < 25; ++k) {
      if (!store.setPreferenceValue("k" + std::to_string(writer) + "-" + std::to_string(k),
                                    PropertyValue(blob))
               .ok()) {
        return false;
      }
    }
    return true;
  });
  // Must come before the waitpid below, or the reader would loop forever. It is also written when
  // a writer failed, which is why `ok` is checked only after the reader has ended.
  writeFile(done, "");
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_EQ(ok, 4);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader saw a partial file";
  // "base" plus 4 writers with 25 keys each: 101.
  EXPECT_EQ(store_.readAll().values.size(), 1u + 4 * 25);
}

}  // namespace

}  // namespace mureval
