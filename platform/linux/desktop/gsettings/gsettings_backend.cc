// GNOME, Budgie, Cinnamon and MATE keep the picture in GSettings. Their
// desktops draw one picture across all screens; with several monitors that
// picture is a composite spanned over them, so that only one monitor changes.

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/gsettings/gsettings_desktop.h"
#include "platform/linux/desktop/gsettings/spanned_background.h"
#include "platform/linux/desktop/session_bus.h"
#include "platform/linux/image/image_decoder.h"
#include "platform/linux/posix/environment.h"

namespace mureval {

namespace {

struct BackgroundKeys {
  const char* schemaId;
  const char* pictureKey;
  const char* darkPictureKey;  // written too where the schema has it; may be null
  bool plainPath;              // the key holds a path instead of a file URI
  bool spannedStretches;       // 'spanned' stretches the picture over all monitors (else fits)
  // The colour keys fill what a centred or scaled picture leaves, their
  // gradient running from edge to edge. Else (GNOME) a gradient runs over
  // the middle half of the monitor, and before GNOME 48 the colours show
  // only without a picture: black is left around one.
  bool colourAroundPicture;
};

constexpr BackgroundKeys kGnomeKeys{"org.gnome.desktop.background", "picture-uri",
                                    "picture-uri-dark", false, true, false};
constexpr BackgroundKeys kCinnamonKeys{"org.cinnamon.desktop.background", "picture-uri", nullptr,
                                       false, false, true};
constexpr BackgroundKeys kMateKeys{"org.mate.background", "picture-filename", nullptr, true,
                                   false, true};
constexpr char kOptionsKey[] = "picture-options";
constexpr char kColourKey[] = "primary-color";
constexpr char kSecondColourKey[] = "secondary-color";
constexpr char kShadingKey[] = "color-shading-type";
constexpr int kFirstShellWithColourAround = 48;
// Proportional scaling that fills the screen, and one picture over all
// monitors; set by nick because the enum numbers differ between the schemas.
constexpr char kFillNick[] = "zoom";
constexpr char kSpannedNick[] = "spanned";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct KeyUnref {
  void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using SchemaKey = std::unique_ptr<GSettingsSchemaKey, KeyUnref>;

Status gError(const std::string& what, GError* raw) {
  const std::unique_ptr<GError, ErrorFree> error(raw);
  return Status::Error(what + (error ? std::string(": ") + error->message : std::string()));
}

// Whether the key exists, takes a string and accepts `value`.
bool acceptsString(GSettingsSchema* schema, const char* name, const char* value) {
  if (!g_settings_schema_has_key(schema, name)) return false;
  const SchemaKey key(g_settings_schema_get_key(schema, name));
  if (!g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                            G_VARIANT_TYPE_STRING)) {
    return false;
  }
  GVariant* candidate = g_variant_ref_sink(g_variant_new_string(value));
  const bool inRange = g_settings_schema_key_range_check(key.get(), candidate);
  g_variant_unref(candidate);
  return inRange;
}

// The session's default backend when it keeps what is written. With dconf
// and no session bus, and with the memory or null backend, writes report
// success and are lost.
Status checkDefaultBackend(GSettingsBackend* backend) {
  const std::string type = G_OBJECT_TYPE_NAME(backend);
  if (type == "GMemorySettingsBackend" || type == "GNullSettingsBackend") {
    return Status::Error("GSettings has no lasting backend (" + type + ")");
  }
  if (type != "DConfSettingsBackend") return Status::Ok();
  // dconf writes through the process's session bus: it must answer, within
  // the connection's time-out rather than after an endless wait.
  const std::optional<std::string> address = sessionBusAddress(processVariable);
  if (address) {
    const auto bus = SessionBus::connect(*address);
    return bus.ok() ? Status::Ok() : Status::Error("no session bus for dconf: " + bus.message());
  }
  // No address GIO's own search would not also miss, but for autolaunch.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return gError("no session bus for dconf", error);
  g_object_unref(bus);
  return Status::Ok();
}

// The major version in org.gnome.Shell's ShellVersion ("48.7", "50.rc"):
// what runs, whatever is installed; nullopt when no shell answers in time.
std::optional<int> runningShellVersion(const EnvironmentLookup& env) {
  const std::optional<std::string> address = sessionBusAddress(env);
  if (!address) return std::nullopt;
  auto bus = SessionBus::connect(*address);
  if (!bus.ok()) return std::nullopt;
  constexpr BusMethod kGet{"org.gnome.Shell", "/org/gnome/Shell",
                           "org.freedesktop.DBus.Properties", "Get"};
  auto reply = (*bus)->call(kGet, g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"),
                            "(v)", std::chrono::milliseconds(2000), false);
  if (!reply.ok()) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply->get(), "(v)", &boxed);
  const VariantPtr value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  const std::string text = g_variant_get_string(value.get(), nullptr);
  int major = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return major;
}

class GSettingsDesktop final : public DesktopPictureService {
 public:
  GSettingsDesktop(const BackgroundKeys& keys, GSettingsStore store, SpannedSetup spanned)
      : keys_(keys), store_(store), spanned_(std::move(spanned)) {}

  // The layout's monitors, or one entry for all screens without a layout.
  std::vector<Screen> screens() override {
    if (spanned_.layout) {
      if (const auto layout = spanned_.layout(); layout.ok()) return screensOf(*layout);
    }
    return {Screen{"all screens", 0, 0, 0, 0}};
  }

  // The schema must be installed and the settings backend must keep writes.
  DesktopReadiness readiness() override {
    DesktopReadiness readiness{false, layoutFacts(), {}};
    GSettingsSchemaSource* source =
        store_.schemas != nullptr ? store_.schemas : g_settings_schema_source_get_default();
    const Schema schema(source != nullptr
                            ? g_settings_schema_source_lookup(source, keys_.schemaId, TRUE)
                            : nullptr);
    if (!schema) {
      readiness.problem = std::string("the schema ") + keys_.schemaId + " is not installed";
      return readiness;
    }
    readiness.facts.push_back(std::string("schema ") + keys_.schemaId + " is installed");
    const std::unique_ptr<GSettingsBackend, Unref> backend(
        store_.backend != nullptr ? G_SETTINGS_BACKEND(g_object_ref(store_.backend))
                                  : g_settings_backend_get_default());
    readiness.facts.push_back(std::string("settings backend ") +
                              G_OBJECT_TYPE_NAME(backend.get()));
    if (store_.backend == nullptr) {
      if (Status kept = checkDefaultBackend(backend.get()); !kept.ok()) {
        readiness.problem = kept.message();
        return readiness;
      }
    }
    readiness.ready = true;
    return readiness;
  }

  // The bytes are decoded here, once: with several monitors for the
  // composite, whose show() draws those pixels instead of reading the file;
  // with one only to know that the desktop can show them (it reads the file
  // itself). An error for bytes that do not decode.
  Result<std::unique_ptr<PendingPicture>> prepare(const Bytes& data,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) override {
    if (spanned_.layout && !spanned_.cacheFolder.empty()) {
      if (auto layout = spanned_.layout(); layout.ok() && layout->monitors.size() > 1) {
        const Screen& target = layout->monitors[targetIndex(*layout, screen)];
        Result<RgbImage> decoded = decodeImageData(data, target.width, target.height);
        if (!decoded.ok()) return decoded.status();
        return std::unique_ptr<PendingPicture>(std::make_unique<PendingComposite>(
            *this, screen, options, std::make_shared<RgbImage>(std::move(*decoded)),
            target));
      }
    }
    if (Status decodes = checkImageData(data); !decodes.ok()) return decodes;
    return std::unique_ptr<PendingPicture>(std::make_unique<PendingFile>(*this, screen, options));
  }

  // With one monitor the picture itself, zoomed; with several a composite,
  // spanned, that changes `screen` (the last monitor when it is not one of
  // the layout's). `url.path` names a file (see makeDesktopBackend).
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions&) override {
    return show(url, screen, nullptr, std::nullopt);
  }

 private:
  // A composite readied with the picture's pixels for `target`; shown with
  // them while the layout still gives that monitor its size, else from the file.
  class PendingComposite final : public PendingPicture {
   public:
    PendingComposite(GSettingsDesktop& desktop, std::optional<Screen> screen,
                     DesktopImageOptions options, std::shared_ptr<RgbImage> decoded,
                     Screen target)
        : desktop_(desktop),
          screen_(std::move(screen)),
          options_(options),
          decoded_(std::move(decoded)),
          target_(std::move(target)) {}
    Status show(const FileURL& url) override {
      return desktop_.show(url, screen_, std::move(decoded_), target_);
    }

   private:
    GSettingsDesktop& desktop_;
    std::optional<Screen> screen_;
    DesktopImageOptions options_;
    std::shared_ptr<RgbImage> decoded_;
    Screen target_;
  };

  // The index of `screen` in the layout, or of its last monitor.
  static size_t targetIndex(const SpannedLayout& layout, const std::optional<Screen>& screen) {
    size_t target = layout.monitors.size() - 1;
    for (size_t i = 0; screen && i < layout.monitors.size(); ++i) {
      if (layout.monitors[i] == *screen) target = i;
    }
    return target;
  }

  // setDesktopImageURL, with the new picture's pixels when they were decoded
  // for the monitor `decodedFor`.
  Status show(const FileURL& url, const std::optional<Screen>& screen,
              std::shared_ptr<RgbImage> decoded, const std::optional<Screen>& decodedFor) {
    GSettingsSchemaSource* source =
        store_.schemas != nullptr ? store_.schemas : g_settings_schema_source_get_default();
    if (source == nullptr) return Status::Error("no GSettings schemas are installed");
    // Looked up first: g_settings_new aborts the process on an unknown schema.
    const Schema schema(g_settings_schema_source_lookup(source, keys_.schemaId, TRUE));
    if (!schema) {
      return Status::Error(std::string("schema ") + keys_.schemaId + " is not installed");
    }
    if (spanned_.layout && !spanned_.cacheFolder.empty()) {
      if (auto layout = spanned_.layout(); layout.ok() && layout->monitors.size() > 1) {
        const Screen& target = layout->monitors[targetIndex(*layout, screen)];
        if (!decodedFor || target.width != decodedFor->width ||
            target.height != decodedFor->height) {
          decoded.reset();  // decoded for another monitor: the file is read again
        }
        return setSpanned(schema.get(), *layout, url.path, screen, std::move(decoded));
      }
    }
    auto value = keyValue(url.path);
    if (!value.ok()) return value.status();
    Status written = writePicture(schema.get(), *value, kFillNick);
    // The picture itself is shown: composites of earlier runs are not.
    if (written.ok() && spanned_.layout && !spanned_.cacheFolder.empty()) {
      settleSpannedBackground(std::nullopt, spanned_.cacheFolder, spanned_.recordPath);
    }
    return written;
  }

  static std::vector<Screen> screensOf(const SpannedLayout& layout) {
    return layout.monitors;
  }

  std::vector<std::string> layoutFacts() {
    if (!spanned_.layout) return {"one picture for all screens"};
    const auto layout = spanned_.layout();
    if (!layout.ok()) {
      return {"monitor layout unknown (" + layout.message() + "): one picture for all screens"};
    }
    std::vector<std::string> facts = describeSpannedLayout(*layout);
    facts.push_back(layout->monitors.size() == 1
                        ? std::string("one monitor: the picture itself, zoomed")
                        : "a composite spanned over all monitors, kept in " +
                              spanned_.cacheFolder);
    return facts;
  }

  // The key's text for the file at `path`: the path, or its file URI.
  Result<std::string> keyValue(const std::string& path) const {
    if (keys_.plainPath) return path;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) return gError("cannot make a file URI", error);
    std::string value = uri;
    g_free(uri);
    return value;
  }

  // The picture (and the dark-style one where the schema has it) and its fit.
  Status writePicture(GSettingsSchema* schema, const std::string& value, const char* nick) {
    std::vector<std::pair<const char*, std::string>> writes{{keys_.pictureKey, value}};
    if (keys_.darkPictureKey != nullptr &&
        g_settings_schema_has_key(schema, keys_.darkPictureKey)) {
      writes.emplace_back(keys_.darkPictureKey, value);
    }
    writes.emplace_back(kOptionsKey, nick);
    for (const auto& [key, text] : writes) {
      if (!acceptsString(schema, key, text.c_str())) {
        return Status::Error(std::string(keys_.schemaId) + " has no key " + key + " taking \"" +
                             text + "\"");
      }
    }
    return write(schema, writes);
  }

  // What the keys show now; a picture key that names no local file gives no path.
  CurrentBackground current(GSettings* settings, GSettingsSchema* schema) const {
    CurrentBackground now;
    auto text = [&](const char* key) {
      gchar* value = g_settings_get_string(settings, key);
      std::string out = value != nullptr ? value : "";
      g_free(value);
      return out;
    };
    const std::string picture = text(keys_.pictureKey);
    if (keys_.plainPath) {
      now.path = picture;
    } else if (gchar* path = g_filename_from_uri(picture.c_str(), nullptr, nullptr)) {
      now.path = path;
      g_free(path);
    }
    if (g_settings_schema_has_key(schema, kOptionsKey)) {
      now.mode = pictureModeFromNick(text(kOptionsKey));
    }
    const bool fitted = now.mode == PictureMode::kCentered || now.mode == PictureMode::kScaled;
    if (blackAroundPicture() && fitted && !now.path.empty()) return now;
    if (acceptsString(schema, kColourKey, "#000000")) now.colour = colourFromText(text(kColourKey));
    if (acceptsString(schema, kSecondColourKey, "#000000")) {
      now.secondColour = colourFromText(text(kSecondColourKey));
    }
    // An enum key: read as its nick, whichever nicks the schema gives it.
    if (g_settings_schema_has_key(schema, kShadingKey)) {
      const SchemaKey key(g_settings_schema_get_key(schema, kShadingKey));
      if (g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                               G_VARIANT_TYPE_STRING)) {
        now.shading = shadingFromText(text(kShadingKey));
        if (!keys_.colourAroundPicture && now.shading == Shading::kVertical) {
          now.shading = Shading::kVerticalMiddle;
        } else if (!keys_.colourAroundPicture && now.shading == Shading::kHorizontal) {
          now.shading = Shading::kHorizontalMiddle;
        }
      }
    }
    return now;
  }

  // GNOME before 48 (or a shell that does not say which it is, as before)
  // leaves black around a centred or scaled picture.
  bool blackAroundPicture() const {
    if (keys_.colourAroundPicture) return false;
    const std::optional<int> version =
        spanned_.shellVersion ? spanned_.shellVersion() : std::nullopt;
    return !version || *version < kFirstShellWithColourAround;
  }

  Status setSpanned(GSettingsSchema* schema, const SpannedLayout& layout,
                    const std::string& picture, const std::optional<Screen>& screen,
                    std::shared_ptr<RgbImage> decoded) {
    const size_t target = targetIndex(layout, screen);
    auto settings = open(schema);
    if (!settings.ok()) return settings.status();
    if (!g_settings_schema_has_key(schema, keys_.pictureKey)) {
      return Status::Error(std::string(keys_.schemaId) + " has no key " + keys_.pictureKey);
    }
    const CurrentBackground now = current(settings->get(), schema);
    std::optional<MonitorRecord> record;
    if (!spanned_.recordPath.empty()) {
      if (auto loaded = loadMonitorRecord(spanned_.recordPath); loaded.ok()) {
        record = std::move(*loaded);
      }
    }
    auto composite = writeSpannedBackground(layout, target, picture, now, record,
                                            spanned_.cacheFolder, keys_.spannedStretches,
                                            std::move(decoded));
    if (!composite.ok()) return composite.status();
    auto value = keyValue(composite->path);
    Status written = value.ok() ? writePicture(schema, *value, kSpannedNick) : value.status();
    if (!written.ok()) {
      // The composite is of no use now; a failed removal leaves only a cache file.
      static_cast<void>(std::remove(composite->path.c_str()));
      return written;
    }
    settleSpannedBackground(*composite, spanned_.cacheFolder, spanned_.recordPath);
    return Status::Ok();
  }

  // The schema's settings on the store's backend, once that keeps writes.
  Result<std::unique_ptr<GSettings, Unref>> open(GSettingsSchema* schema) {
    std::unique_ptr<GSettingsBackend, Unref> backend(
        store_.backend != nullptr ? G_SETTINGS_BACKEND(g_object_ref(store_.backend))
                                  : g_settings_backend_get_default());
    if (store_.backend == nullptr) {
      if (Status kept = checkDefaultBackend(backend.get()); !kept.ok()) return kept;
    }
    return std::unique_ptr<GSettings, Unref>(g_settings_new_full(schema, backend.get(), nullptr));
  }

 private:
  Status write(GSettingsSchema* schema,
               const std::vector<std::pair<const char*, std::string>>& writes) {
    auto opened = open(schema);
    if (!opened.ok()) return opened.status();
    GSettings* settings = opened->get();
    for (const auto& write : writes) {
      if (!g_settings_is_writable(settings, write.first)) {
        return Status::Error(std::string(keys_.schemaId) + " " + write.first + " is locked");
      }
    }
    // Applied together, so the desktop sees the new picture and its fit at once.
    g_settings_delay(settings);
    for (const auto& [key, text] : writes) {
      if (!g_settings_set_string(settings, key, text.c_str())) {
        g_settings_revert(settings);
        return Status::Error(std::string("cannot write ") + keys_.schemaId + " " + key);
      }
    }
    g_settings_apply(settings);
    g_settings_sync();
    return Status::Ok();
  }

  BackgroundKeys keys_;
  GSettingsStore store_;
  SpannedSetup spanned_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeGSettingsDesktop(DesktopKind kind,
                                                            GSettingsStore store,
                                                            SpannedSetup spanned) {
  switch (kind) {
    case DesktopKind::kGnome:
      return std::make_unique<GSettingsDesktop>(kGnomeKeys, store, std::move(spanned));
    case DesktopKind::kCinnamon:
      return std::make_unique<GSettingsDesktop>(kCinnamonKeys, store, std::move(spanned));
    case DesktopKind::kMate:
      return std::make_unique<GSettingsDesktop>(kMateKeys, store, std::move(spanned));
    default:
      break;
  }
  return makeFailingDesktop(std::string("no GSettings keys for the ") + desktopKindName(kind) +
                            " desktop");
}

std::unique_ptr<DesktopPictureService> makeGSettingsBackend(DesktopKind kind,
                                                            const EnvironmentLookup& env) {
  // GIO reads its own variables (GSETTINGS_BACKEND, GSETTINGS_SCHEMA_DIR,
  // DBUS_SESSION_BUS_ADDRESS) from the process environment; the layout
  // comes from the X display or, under Wayland, from Mutter.
  SpannedSetup spanned;
  spanned.layout = [env] { return readSpannedLayout(env); };
  spanned.cacheFolder = spannedCacheFolder(env).value_or("");
  spanned.recordPath = monitorRecordPath(env).value_or("");
  if (kind == DesktopKind::kGnome) {
    spanned.shellVersion = [env] { return runningShellVersion(env); };
  }
  return makeGSettingsDesktop(kind, {}, std::move(spanned));
}

}  // namespace mureval
