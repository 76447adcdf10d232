// The GSettings backend against schemas compiled into a private folder and a
// keyfile backend, and, through the mureval_set_desktop driver, against the
// session environment GIO reads for itself.

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/desktop/checked_desktop.h"
#include "platform/linux/desktop/gsettings/gsettings_desktop.h"
#include "platform/linux/image/image_decoder.h"
#include "tests/platform/linux/platform_test_support.h"
#include "tests/platform/linux/image/test_images.h"

namespace mureval {

namespace {

namespace fs = std::filesystem;

// Test schemas with the desktops' ids and keys. Their defaults are not what
// the backend writes, so a value read back proves a write.
constexpr char kGnomeEnum[] = R"(
  <enum id="test.BackgroundStyle">
    <value nick="none" value="0"/><value nick="wallpaper" value="1"/>
    <value nick="centered" value="2"/><value nick="scaled" value="3"/>
    <value nick="stretched" value="4"/><value nick="zoom" value="5"/>
    <value nick="spanned" value="6"/>
  </enum>
  <enum id="test.MateStyle">
    <value nick="wallpaper" value="0"/><value nick="zoom" value="1"/>
    <value nick="centered" value="2"/><value nick="scaled" value="3"/>
    <value nick="stretched" value="4"/><value nick="spanned" value="5"/>
  </enum>)";

// Builds the XML of one schema. The settings path follows from the id: "org.mate.background" gives
// "/org/mate/background/". With the path fixed in the schema, g_settings_new_full() can be called
// with a null path.
std::string schema(const std::string& id, const std::vector<std::string>& keys,
                   const std::string& styleEnum = "test.BackgroundStyle") {
  std::string path = "/" + id + "/";
  std::replace(path.begin(), path.end(), '.', '/');
  std::string xml = "<schema id=\"" + id + "\" path=\"" + path + "\">";
  for (const auto& key : keys) {
    // This key takes its values from an enum, so a nick outside `styleEnum` cannot be stored. Its
    // default is 'stretched', so reading 'zoom' back proves a write; the string keys use 'unset'
    // for the same purpose.
    if (key == "picture-options") {
      xml += "<key name=\"picture-options\" enum=\"" + styleEnum +
             "\"><default>'stretched'</default></key>";
    } else {
      xml += "<key name=\"" + key + "\" type=\"s\"><default>'unset'</default></key>";
    }
  }
  return xml + "</schema>";
}

// Deleter for the GObject types held here, GSettings and GSettingsBackend. Schemas and schema
// sources are not GObjects and have unref functions of their own, so they must not be put under
// it.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// The outcome of a child program. The status stays -1 when the pipe, the spawn or the wait fails,
// so such a run never passes for an exit code of 0.
struct Ran {
  int status = -1;
  std::string output;
};

// Runs `argv` with exactly `env`, collecting standard output.
Ran runProgram(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& env) {
  // envText and argCopy own the characters that envp and args point into. Each is filled
  // completely before a pointer is taken, because a growing vector moves its strings, and both
  // must live until the spawn. The two pointer lists end in a null entry, as exec requires.
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end becomes standard output and the read end is closed.
  // Standard error is not redirected, so it is missing from `output`.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before it reads: while that stays open, read() never
  // reports the end of the output and the loop below would hang.
  close(fds[1]);
  Ran ran;
  char buffer[4096];
  // Reading to the end comes before waitpid(): a child that prints more than the pipe holds would
  // block on its write and never exit. A failed read also ends the loop.
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    ran.output.append(buffer, got);
  close(fds[0]);
  int status = 0;
  // waitpid() is called only if a child was started. A death by signal becomes 128 plus its
  // number, as in a shell: an abort (signal 6) gives 134 and cannot be confused with a plain exit
  // code of 1.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid) {
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return ran;
}

// Names that a careless URI or a shell would change.
const std::vector<std::string> kOddNames = {
    "plain.jpg",
    "with space.jpg",
    "per%20cent%.png",
    "it's \"quoted\".gif",
    "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.tif",
    "$(touch x)`y`;z.jpg",
};

// Gives each test a temporary folder with four sets of compiled schemas and a folder of pictures.
// A test sets keyfile_ first, writes through apply() and reads back through stored(), written() or
// storedEnum(). Each of these opens its own backend on the same keyfile, so a value that comes
// back has passed through the file, not through shared memory.
class GSettingsBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mureval-gsettings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // "full" serves all three desktops. The other sets each lack something: "old-gnome" the dark
    // key, "no-options" the picture-options key, "unrelated" the desktop's schema altogether. MATE
    // gets its own enum, in which zoom is 1 instead of 5, so a backend that wrote fixed numbers
    // would be caught.
    writeSchemas(
        "full",
        {schema("org.gnome.desktop.background",
                {"picture-uri", "picture-uri-dark", "picture-options"}),
         schema("org.cinnamon.desktop.background", {"picture-uri", "picture-options"}),
         schema("org.mate.background", {"picture-filename", "picture-options"}, "test.MateStyle")});
    writeSchemas("old-gnome",
                 {schema("org.gnome.desktop.background", {"picture-uri", "picture-options"})});
    writeSchemas("no-options", {schema("org.gnome.desktop.background", {"picture-uri"})});
    writeSchemas("unrelated", {schema("org.example.other", {"picture-uri"})});
    fs::create_directories(root_ + "/pictures");
    // Every file holds the same small PNG whatever its extension says, so only the names differ
    // between these pictures.
    for (const auto& name : kOddNames) std::ofstream(root_ + "/pictures/" + name) << platform_test::kTinyPng;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed clean-up cannot fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void writeSchemas(const std::string& name, const std::vector<std::string>& schemas) {
    const std::string dir = root_ + "/" + name;
    fs::create_directories(dir);
    std::ofstream xml(dir + "/test.gschema.xml");
    xml << "<schemalist>" << kGnomeEnum;
    for (const auto& s : schemas) xml << s;
    xml << "</schemalist>";
    // The file must be closed, and so flushed, before the compiler in the next statement reads it.
    xml.close();
    // glib-compile-schemas leaves gschemas.compiled in `dir`, the file that schemas() and
    // GSETTINGS_SCHEMA_DIR depend on. ASSERT_EQ leaves only this function, so SetUp() goes on to
    // the next set after a failure.
    ASSERT_EQ(runProgram({"glib-compile-schemas", dir}, {{"PATH", "/usr/bin:/bin"}}).status, 0)
        << name;
  }

  // Opens one compiled set. The parent source is null, so a lookup cannot fall back to schemas
  // installed on the machine: "unrelated" has no GNOME schema even on a GNOME desktop. The fixture
  // keeps the reference and the caller must not release it.
  GSettingsSchemaSource* schemas(const std::string& name) {
    GError* error = nullptr;
    GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(
        (root_ + "/" + name).c_str(), nullptr, TRUE, &error);
    EXPECT_NE(source, nullptr) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    // A null source is stored too when opening failed; the destructor skips it.
    sources_.push_back(source);
    return source;
  }

  // Opens a new backend on the file named by keyfile_ at the time of the call, so a test has to
  // set that name before it calls a helper that uses this. The root path "/" lets the file hold
  // keys of every schema.
  std::unique_ptr<GSettingsBackend, Unref> keyfile() {
    return std::unique_ptr<GSettingsBackend, Unref>(
        g_keyfile_settings_backend_new(keyfile_.c_str(), "/", nullptr));
  }

  // A key as stored in the keyfile, read through a backend of its own.
  std::string stored(GSettingsSchemaSource* source, const char* id, const char* key) {
    GSettingsSchema* found = g_settings_schema_source_lookup(source, id, TRUE);
    if (found == nullptr) return "<no schema>";
    const auto backend = keyfile();
    std::unique_ptr<GSettings, Unref> settings(g_settings_new_full(found, backend.get(), nullptr));
    // The GSettings object holds its own reference to the schema, so the one from the lookup can
    // go. The three readers share this pattern.
    g_settings_schema_unref(found);
    // For an enum key such as picture-options this returns the nick, for example "zoom", which is
    // why one function reads both kinds of key.
    gchar* value = g_settings_get_string(settings.get(), key);
    // The copy has to be made before g_free() releases GLib's buffer.
    std::string text = value;
    g_free(value);
    return text;
  }

  // Whether the keyfile holds a value of its own for the key (a default does not count).
  bool written(GSettingsSchemaSource* source, const char* id, const char* key) {
    GSettingsSchema* found = g_settings_schema_source_lookup(source, id, TRUE);
    const auto backend = keyfile();
    std::unique_ptr<GSettings, Unref> settings(g_settings_new_full(found, backend.get(), nullptr));
    g_settings_schema_unref(found);
    // g_settings_get_user_value() returns null for a key that was never set, where
    // g_settings_get_string() would return the schema's default. The returned pointer is only
    // compared with null after the unref, not followed.
    GVariant* value = g_settings_get_user_value(settings.get(), key);
    if (value != nullptr) g_variant_unref(value);
    return value != nullptr;
  }

  // The number behind the stored nick in the schema's own enum: "zoom" gives 5 for GNOME and
  // Cinnamon and 1 for MATE.
  int storedEnum(GSettingsSchemaSource* source, const char* id) {
    GSettingsSchema* found = g_settings_schema_source_lookup(source, id, TRUE);
    const auto backend = keyfile();
    std::unique_ptr<GSettings, Unref> settings(g_settings_new_full(found, backend.get(), nullptr));
    g_settings_schema_unref(found);
    return g_settings_get_enum(settings.get(), "picture-options");
  }

  // Sets a picture the way a caller would, on the last screen of the list, or with no screen when
  // the list is empty. The backend and the service are new for each call, so no state carries over
  // except the keyfile.
  Status apply(DesktopKind kind, GSettingsSchemaSource* source, const std::string& path) {
    // Declared before the service, which gets only the raw pointer, so that it is destroyed after
    // it.
    const auto backend = keyfile();
    const auto service = makeCheckedDesktop(makeGSettingsDesktop(kind, {source, backend.get()}),
                                            WithoutScreen::kBackendChooses);
    const auto screens = service->screens();
    return service->setDesktopImageURL(
        {path, "unused"}, screens.empty() ? std::nullopt : std::optional(screens.back()), {});
  }

  std::string picture(const std::string& name) const { return root_ + "/pictures/" + name; }

  // Releases what schemas() collected. The default source from GLib is borrowed and never enters
  // this list.
  ~GSettingsBackendTest() override {
    for (auto* source : sources_) {
      if (source != nullptr) g_settings_schema_source_unref(source);
    }
  }

  std::string root_;
  std::string keyfile_ = "";
  std::vector<GSettingsSchemaSource*> sources_;
};

// The URI GLib makes of an absolute path, the expected value for the desktops that store URIs. A
// path that GLib cannot convert gives an empty text.
std::string fileUri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// The way back from a stored URI to a path. A value that is no file URI gives a marker that equals
// no absolute path, so the comparison fails with a readable message.
std::string pathOfUri(const std::string& uri) {
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  std::string text = path != nullptr ? path : "<not a file URI>";
  g_free(path);
  return text;
}

TEST_F(GSettingsBackendTest, StoresThePictureAndZoomForEachDesktop) {
  keyfile_ = root_ + "/settings.ini";
  GSettingsSchemaSource* source = schemas("full");
  // darkKey is null where the schema has no second picture key, and plainPath marks MATE, whose
  // key holds a path and not a URI.
  const struct {
    DesktopKind kind;
    const char* id;
    const char* key;
    const char* darkKey;
    bool plainPath;
    int zoomNumber;
  } kCases[] = {
      {DesktopKind::kGnome, "org.gnome.desktop.background", "picture-uri", "picture-uri-dark",
       false, 5},
      {DesktopKind::kCinnamon, "org.cinnamon.desktop.background", "picture-uri", nullptr, false, 5},
      {DesktopKind::kMate, "org.mate.background", "picture-filename", nullptr, true, 1},
  };
  for (const auto& c : kCases) {
    // One picture for every screen: the list is a single entry.
    EXPECT_EQ(makeGSettingsDesktop(c.kind, {source, nullptr})->screens().size(), 1u);
    // All names go into the same key one after the other, so each round has to replace the
    // previous picture. A write that did nothing would leave the old name and fail.
    for (const auto& name : kOddNames) {
      SCOPED_TRACE(std::string(desktopKindName(c.kind)) + ": " + name);
      const std::string path = picture(name);
      const Status applied = apply(c.kind, source, path);
      ASSERT_TRUE(applied.ok()) << applied.message();
      const std::string value = stored(source, c.id, c.key);
      if (c.plainPath) {
        EXPECT_EQ(value, path);
      } else {
        EXPECT_EQ(value, fileUri(path));
        // Comparing with GLib's own URI shows that the form is right; converting back shows that
        // no character was lost on the way, such as the percent signs in "per%20cent%.png".
        EXPECT_EQ(pathOfUri(value), path);
        // Only characters a URI may hold: spaces, quotes and the rest are escaped.
        EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789-._~:/?#[]@!$&'()*+,;=%"),
                  std::string::npos)
            << value;
      }
      if (c.darkKey != nullptr) {
        EXPECT_EQ(stored(source, c.id, c.darkKey), value);
      }
      EXPECT_EQ(stored(source, c.id, "picture-options"), "zoom");
      EXPECT_EQ(storedEnum(source, c.id), c.zoomNumber);
    }
  }
  // A literal check that does not depend on fileUri(). The last odd name is still stored, because
  // the later rounds wrote to the schemas of Cinnamon and MATE. The space, the backticks and the
  // semicolon are escaped; the dollar sign and the parentheses stay.
  EXPECT_EQ(stored(source, "org.gnome.desktop.background", "picture-uri"),
            "file://" + root_ + "/pictures/$(touch%20x)%60y%60%3Bz.jpg");
}

TEST_F(GSettingsBackendTest, SeveralMonitorsGetOneSpannedCompositeThatChangesTheLastOne) {
  keyfile_ = root_ + "/settings.ini";
  GSettingsSchemaSource* source = schemas("full");
  const uint32_t kRed = 0xFFC81E1E, kGreen = 0xFF14C828, kBlue = 0xFF1E3CE6;
  for (const auto& [name, colour] :
       {std::pair{"red", kRed}, std::pair{"green", kGreen}, std::pair{"blue", kBlue}}) {
    // The pictures are 3:2 and the monitors 4:3, so a fill has to crop. With a single colour per
    // picture, any pixel of a monitor tells which picture it shows.
    ASSERT_TRUE(writePng(picture(std::string(name) + ".png"),
                         paint(96, 64, [c = colour](int, int) { return c; })));
  }
  const struct {
    DesktopKind kind;
    const char* id;
    const char* key;
    bool plainPath;
  } kCases[] = {
      {DesktopKind::kGnome, "org.gnome.desktop.background", "picture-uri", false},
      {DesktopKind::kMate, "org.mate.background", "picture-filename", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(desktopKindName(c.kind));
    // Each desktop has its own cache and record, so that the second round does not start from the
    // composite of the first.
    const std::string cache = root_ + "/cache-" + desktopKindName(c.kind);
    // The layout callback below holds this vector by reference: adding or removing an entry plays
    // the part of plugging in a monitor, and the same service sees it when it next asks for the
    // layout.
    std::vector<Screen> monitors{{"DP-1", 0, 0, 64, 48}};
    const auto backend = keyfile();
    SpannedSetup setup{[&monitors] { return spannedLayoutOf(monitors, "test"); }, cache,
                       root_ + "/state-" + desktopKindName(c.kind) + "/record", {}};
    const auto service = makeCheckedDesktop(
        makeGSettingsDesktop(c.kind, {source, backend.get()}, setup),
        WithoutScreen::kBackendChooses);
    // Asks for the screens anew on each call, since the vector may have changed, and always aims
    // at the last one.
    auto set = [&](const std::string& name) {
      const auto screens = service->screens();
      return service->setDesktopImageURL({picture(name + ".png"), "unused"}, screens.back(), {});
    };
    // Turns the stored value into a path for both kinds of key, so the checks below need no
    // distinction.
    auto shown = [&] {
      const std::string value = stored(source, c.id, c.key);
      return c.plainPath ? value : pathOfUri(value);
    };
    // Lists the files in the cache. The folder may not exist before the first composite; with the
    // error code the iterator is then simply at its end and the list is empty.
    auto composites = [&] {
      std::vector<std::string> found;
      std::error_code ignored;
      for (const auto& e : fs::directory_iterator(cache, ignored)) found.push_back(e.path());
      return found;
    };

    // One monitor: the picture itself, zoomed, as always.
    ASSERT_TRUE(set("red").ok());
    EXPECT_EQ(shown(), picture("red.png"));
    EXPECT_EQ(stored(source, c.id, "picture-options"), "zoom");

    // Two: a composite with the new picture on the last monitor only.
    monitors.push_back({"DP-2", 64, 0, 64, 48});
    EXPECT_EQ(service->screens().size(), 2u);
    EXPECT_EQ(service->readiness().facts[2], "screen 2 \"DP-2\": 64x48 at (64,0), the one a run paints");
    // Two rounds, because the second starts from a composite and not from a plain picture: after
    // blue, the first monitor must still show red, neither green nor a shrunken composite.
    for (const auto& [name, colour] : {std::pair{"green", kGreen}, std::pair{"blue", kBlue}}) {
      SCOPED_TRACE(name);
      const Status applied = set(name);
      ASSERT_TRUE(applied.ok()) << applied.message();
      EXPECT_EQ(stored(source, c.id, "picture-options"), "spanned");
      // This one comparison says both that the stored path lies in the cache and that no other
      // file is there.
      EXPECT_EQ(composites(), std::vector<std::string>{shown()});  // the previous one is gone
      // The composite spans both monitors: 64 + 64 = 128 wide and 48 high. The point (100,20) lies
      // on the second, which covers x from 64 to 127, and (20,20) on the first. The tolerance
      // leaves room for lossy compression.
      Result<RgbImage> composite = decodeImageFile(shown(), 128, 48);
      ASSERT_TRUE(composite.ok()) << composite.message();
      EXPECT_EQ(composite->width, 128);
      EXPECT_TRUE(nearColour(composite->at(20, 20), kRed, 10)) << colourText(composite->at(20, 20));
      EXPECT_TRUE(nearColour(composite->at(100, 20), colour, 10))
          << colourText(composite->at(100, 20));
    }
    if (c.kind == DesktopKind::kGnome) {
      EXPECT_EQ(stored(source, c.id, "picture-uri-dark"), stored(source, c.id, "picture-uri"));
    }

    // Back to one monitor: the picture itself again, and no composite left.
    monitors.pop_back();
    ASSERT_TRUE(set("green").ok());
    EXPECT_EQ(shown(), picture("green.png"));
    EXPECT_EQ(stored(source, c.id, "picture-options"), "zoom");
    // Going back to one monitor has to remove the record as well as the composite, since a record
    // left behind would name a file that is gone.
    EXPECT_TRUE(composites().empty());
    EXPECT_FALSE(fs::exists(setup.recordPath));
  }
}

// The backend decodes a readied picture itself, once: with one monitor only
// to refuse what is no picture, with several for the composite, whose show()
// draws those pixels instead of reading the file again (unless the target
// monitor changed size in between).
TEST_F(GSettingsBackendTest, AReadiedPictureIsDecodedOnce) {
  keyfile_ = root_ + "/settings.ini";
  GSettingsSchemaSource* source = schemas("full");
  const uint32_t kRed = 0xFFC81E1E, kGreen = 0xFF14C828, kBlue = 0xFF1E3CE6;
  // Writes a picture of one colour and returns its encoded bytes. The file is overwritten by the
  // next call, which does no harm as the bytes are already read. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value.
  auto bytesOf = [](uint32_t colour) {
    const std::string path = ::testing::TempDir() + "/readied.png";
    EXPECT_TRUE(writePng(path, paint(96, 64, [colour](int, int) { return colour; })));
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  const Bytes red = bytesOf(kRed), green = bytesOf(kGreen), blue = bytesOf(kBlue);
  // Begins like a GIF but holds no picture, so a check of the first three letters alone would let
  // it through.
  const Bytes text{'G', 'I', 'F', ' ', 'n', 'o'};
  auto store = [&](const Bytes& bytes) {
    std::ofstream(picture("new.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  std::vector<Screen> monitors{{"DP-1", 0, 0, 64, 48}};
  const auto backend = keyfile();
  SpannedSetup setup{[&monitors] { return spannedLayoutOf(monitors, "test"); },
                     root_ + "/cache", root_ + "/state/record", {}};
  // Used without the checking wrapper of the other tests, so prepare() and show() are called
  // directly on the backend.
  const auto service = makeGSettingsDesktop(DesktopKind::kGnome, {source, backend.get()}, setup);
  // The colour in the middle of the second monitor in the stored composite. If it cannot be
  // decoded the result is 0, which is far from all three colours and fails the comparison.
  auto lastMonitor = [&] {
    Result<RgbImage> composite =
        decodeImageFile(pathOfUri(stored(source, "org.gnome.desktop.background", "picture-uri")),
                        128, 48);
    return composite.ok() ? composite->at(100, 20) : 0u;
  };

  EXPECT_FALSE(service->prepare(text, std::nullopt, {}).ok());  // one monitor
  store(red);
  auto one = service->prepare(red, std::nullopt, {});
  ASSERT_TRUE(one.ok()) << one.message();
  ASSERT_TRUE((*one)->show({picture("new.png"), "unused"}).ok());

  monitors.push_back({"DP-2", 64, 0, 64, 48});
  EXPECT_FALSE(service->prepare(text, monitors.back(), {}).ok());
  // Readied as green; the file then holds blue: the composite shows green.
  auto two = service->prepare(green, monitors.back(), {});
  ASSERT_TRUE(two.ok()) << two.message();
  // The file changes between prepare() and show(). Green on the monitor then proves that the
  // readied pixels were drawn; blue would mean the file was read again.
  store(blue);
  ASSERT_TRUE((*two)->show({picture("new.png"), "unused"}).ok());
  EXPECT_TRUE(nearColour(lastMonitor(), kGreen, 10)) << colourText(lastMonitor());

  // Readied for a monitor that has another size when shown: the file is read.
  auto resized = service->prepare(red, monitors.back(), {});
  ASSERT_TRUE(resized.ok()) << resized.message();
  // The target grows from 64 to 80 pixels after it was readied, so the composite becomes 64 + 80 =
  // 144 wide and x = 110 lies within the target. The file still holds blue while red was readied,
  // so blue proves the new reading.
  monitors.back().width = 80;
  ASSERT_TRUE((*resized)->show({picture("new.png"), "unused"}).ok());
  Result<RgbImage> composite = decodeImageFile(
      pathOfUri(stored(source, "org.gnome.desktop.background", "picture-uri")), 144, 48);
  ASSERT_TRUE(composite.ok()) << composite.message();
  EXPECT_TRUE(nearColour(composite->at(110, 20), kBlue, 10)) << colourText(composite->at(110, 20));
}

// GLib aborts the program when a key is set that the schema lacks, so the backend must find out
// that picture-uri-dark is missing before it writes.
TEST_F(GSettingsBackendTest, OlderGnomeWithoutTheDarkKeyGetsThePicture) {
  keyfile_ = root_ + "/settings.ini";
  GSettingsSchemaSource* source = schemas("old-gnome");
  const Status applied = apply(DesktopKind::kGnome, source, picture("plain.jpg"));
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_EQ(stored(source, "org.gnome.desktop.background", "picture-uri"),
            fileUri(picture("plain.jpg")));
}

TEST_F(GSettingsBackendTest, ErrorsWriteNothing) {
  keyfile_ = root_ + "/settings.ini";
  // Each case breaks one condition. In "no picture-options key" the picture key does exist, so the
  // backend must check both keys before it writes the first. "old-gnome" has a GNOME schema but
  // none for MATE.
  const struct {
    const char* name;
    DesktopKind kind;
    const char* schemas;
    std::string path;
  } kCases[] = {
      {"schema not installed", DesktopKind::kGnome, "unrelated", picture("plain.jpg")},
      {"schema not installed for MATE", DesktopKind::kMate, "old-gnome", picture("plain.jpg")},
      {"no picture-options key", DesktopKind::kGnome, "no-options", picture("plain.jpg")},
      {"no such file", DesktopKind::kGnome, "full", picture("missing.jpg")},
      {"a folder", DesktopKind::kCinnamon, "full", root_ + "/pictures"},
      {"relative path", DesktopKind::kGnome, "full", "pictures/plain.jpg"},
      {"no GSettings desktop", DesktopKind::kKde, "full", picture("plain.jpg")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GSettingsSchemaSource* source = schemas(c.schemas);
    const Status applied = apply(c.kind, source, c.path);
    ASSERT_FALSE(applied.ok());
    EXPECT_FALSE(applied.message().empty());
    // The keyfile comes into being with the first write, so its absence shows that nothing was
    // stored, not even one of two keys. All cases share the file, so a write in one would also
    // show in the next.
    EXPECT_FALSE(fs::exists(keyfile_));
  }
}

TEST_F(GSettingsBackendTest, TheDesktopsOwnSchemasTakeTheKeys) {
  // The schemas Debian installs for GNOME, Cinnamon and MATE, not copies.
  keyfile_ = root_ + "/settings.ini";
  // The source belongs to GLib and is not released here. It is null when the machine has no
  // compiled schemas, and the test needs those of all three desktops.
  GSettingsSchemaSource* installed = g_settings_schema_source_get_default();
  ASSERT_NE(installed, nullptr);
  const struct {
    DesktopKind kind;
    const char* id;
    const char* key;
    bool plainPath;
    int zoomNumber;
  } kCases[] = {
      {DesktopKind::kGnome, "org.gnome.desktop.background", "picture-uri", false, 5},
      {DesktopKind::kCinnamon, "org.cinnamon.desktop.background", "picture-uri", false, 5},
      {DesktopKind::kMate, "org.mate.background", "picture-filename", true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::string path = picture("with space.jpg");
    const Status applied = apply(c.kind, installed, path);
    ASSERT_TRUE(applied.ok()) << applied.message();
    EXPECT_EQ(stored(installed, c.id, c.key), c.plainPath ? path : fileUri(path));
    EXPECT_EQ(stored(installed, c.id, "picture-options"), "zoom");
    EXPECT_TRUE(written(installed, c.id, "picture-options"));  // GNOME's default is zoom too
    EXPECT_EQ(storedEnum(installed, c.id), c.zoomNumber);
  }
  EXPECT_EQ(stored(installed, "org.gnome.desktop.background", "picture-uri-dark"),
            fileUri(picture("with space.jpg")));
}

// The driver, as the agent runs the step, in an environment of the test's making.
class GSettingsSessionTest : public GSettingsBackendTest {
 protected:
  // The complete environment of a child, with nothing inherited. Home, configuration and runtime
  // folders lie under root_, so the settings of the user who runs the tests stay untouched.
  // XDG_DATA_DIRS names a folder that is never created, which leaves GSETTINGS_SCHEMA_DIR as the
  // source of schemas.
  std::map<std::string, std::string> session(const std::string& backend, const std::string& kind) {
    fs::create_directories(root_ + "/home/.config");
    fs::create_directories(root_ + "/run");
    // A runtime folder has to be accessible to its owner only, whatever the umask gave it.
    fs::permissions(root_ + "/run", fs::perms::owner_all);
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", root_ + "/home"},
            {"XDG_CONFIG_HOME", root_ + "/home/.config"},
            {"XDG_RUNTIME_DIR", root_ + "/run"},
            {"XDG_DATA_DIRS", root_ + "/no-data"},
            {"GSETTINGS_SCHEMA_DIR", root_ + "/full"},
            {"GSETTINGS_BACKEND", backend},
            {"MUREVAL_DESKTOP", kind}};
  }

  // The line `gsettings get` prints for a string. GLib picks the quotes by content: plain text
  // stands in single quotes, while a name with an apostrophe gets double quotes and its own double
  // quotes are escaped. Letting GLib print the expected value avoids repeating those rules.
  static std::string gvariantText(const std::string& text) {
    // A new GVariant has a floating reference; sinking it makes it ours, so the unref below frees
    // it.
    GVariant* value = g_variant_ref_sink(g_variant_new_string(text.c_str()));
    gchar* printed = g_variant_print(value, FALSE);
    std::string out = printed;
    g_free(printed);
    g_variant_unref(value);
    return out + "\n";
  }
};

TEST_F(GSettingsSessionTest, KeyfileSessionIsReadableByGsettings) {
  const std::string path = picture("it's \"quoted\".gif");
  for (const char* kind : {"gnome", "mate"}) {
    SCOPED_TRACE(kind);
    const auto env = session("keyfile", kind);
    const Ran ran = runProgram({MUREVAL_SET_DESKTOP_PATH, path}, env);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const bool mate = std::string(kind) == "mate";
    // A second process reads the value, so the driver must have got it onto the disk before it
    // exited.
    const Ran read = runProgram(
        {"gsettings", "get", mate ? "org.mate.background" : "org.gnome.desktop.background",
         mate ? "picture-filename" : "picture-uri"},
        env);
    EXPECT_EQ(read.output, gvariantText(mate ? path : fileUri(path)));
  }
}

TEST_F(GSettingsSessionTest, DconfUnderASessionBusKeepsThePicture) {
  const std::string path = picture("with space.jpg");
  auto env = session("dconf", "cinnamon");
  // dbus-run-session starts a bus for this one command and ends it afterwards. dconf writes
  // through a service on that bus, so the value has to be saved before the driver exits and the
  // bus goes away.
  const Ran ran = runProgram({"dbus-run-session", "--", MUREVAL_SET_DESKTOP_PATH, path}, env);
  ASSERT_EQ(ran.status, 0) << ran.output;
  // dconf readers need no bus: the value is in $XDG_CONFIG_HOME/dconf/user.
  const Ran read =
      runProgram({"gsettings", "get", "org.cinnamon.desktop.background", "picture-uri"}, env);
  EXPECT_EQ(read.output, gvariantText(fileUri(path)));
  const Ran options =
      runProgram({"gsettings", "get", "org.cinnamon.desktop.background", "picture-options"}, env);
  EXPECT_EQ(options.output, "'zoom'\n");
}

TEST_F(GSettingsSessionTest, SettingsThatWouldBeLostAreAnError) {
  // In each case GIO itself could carry on or abort: the memory backend accepts a write and
  // forgets it when the process ends, dconf cannot save without its bus, and creating settings for
  // an unknown schema aborts. The driver has to report all three.
  const struct {
    const char* name;
    std::string backend;
    std::map<std::string, std::string> extra;
  } kCases[] = {
      {"dconf without a session bus",
       "dconf",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root_ + "/no-bus"}}},
      {"the memory backend", "memory", {}},
      {"no schemas installed at all", "keyfile", {{"GSETTINGS_SCHEMA_DIR", root_ + "/nowhere"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto env = session(c.backend, "gnome");
    // Assignment adds the bus address, which session() does not set, and replaces the schema
    // folder, which it does.
    for (const auto& [k, v] : c.extra) env[k] = v;
    const Ran ran = runProgram({MUREVAL_SET_DESKTOP_PATH, picture("plain.jpg")}, env);
    EXPECT_EQ(ran.status, 1) << ran.output;  // an error value, never an abort
    // rfind() from position 0 can match only at the start, so the output has to begin with the
    // error text.
    EXPECT_EQ(ran.output.rfind("error: ", 0), 0u) << ran.output;
  }
}

}  // namespace

}  // namespace mureval
