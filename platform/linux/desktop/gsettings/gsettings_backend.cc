// GNOME, Budgie, Cinnamon and MATE keep the picture in GSettings. Their
// desktops draw one picture across all screens.

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/desktop/desktop_backends.h"
#include "platform/linux/desktop/gsettings/gsettings_desktop.h"

namespace mureval {

namespace {

struct BackgroundKeys {
  const char* schemaId;
  const char* pictureKey;
  const char* darkPictureKey;  // written too where the schema has it; may be null
  bool plainPath;              // the key holds a path instead of a file URI
};

constexpr BackgroundKeys kGnomeKeys{"org.gnome.desktop.background", "picture-uri",
                                    "picture-uri-dark", false};
constexpr BackgroundKeys kCinnamonKeys{"org.cinnamon.desktop.background", "picture-uri", nullptr,
                                       false};
constexpr BackgroundKeys kMateKeys{"org.mate.background", "picture-filename", nullptr, true};
constexpr char kOptionsKey[] = "picture-options";
// Proportional scaling that fills the screen; set by nick because the enum
// numbers differ between the schemas.
constexpr char kFillNick[] = "zoom";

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
  if (type == "DConfSettingsBackend") {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return gError("no session bus for dconf", error);
    g_object_unref(bus);
  }
  return Status::Ok();
}

class GSettingsDesktop final : public DesktopPictureService {
 public:
  GSettingsDesktop(const BackgroundKeys& keys, GSettingsStore store) : keys_(keys), store_(store) {}

  // One picture for all screens, so the list is one entry.
  std::vector<Screen> screens() override { return {Screen{"all screens", 0, 0, 0, 0}}; }

  // The schema must be installed and the settings backend must keep writes.
  DesktopReadiness readiness() override {
    DesktopReadiness readiness{false, {"one picture for all screens"}, {}};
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

  // The one picture of every screen, zoomed; `url.path` names a file (see
  // makeDesktopBackend).
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>&,
                            const DesktopImageOptions&) override {
    std::string value = url.path;
    if (!keys_.plainPath) {
      GError* error = nullptr;
      gchar* uri = g_filename_to_uri(url.path.c_str(), nullptr, &error);
      if (uri == nullptr) return gError("cannot make a file URI", error);
      value = uri;
      g_free(uri);
    }
    GSettingsSchemaSource* source =
        store_.schemas != nullptr ? store_.schemas : g_settings_schema_source_get_default();
    if (source == nullptr) return Status::Error("no GSettings schemas are installed");
    // Looked up first: g_settings_new aborts the process on an unknown schema.
    const Schema schema(g_settings_schema_source_lookup(source, keys_.schemaId, TRUE));
    if (!schema) {
      return Status::Error(std::string("schema ") + keys_.schemaId + " is not installed");
    }
    std::vector<std::pair<const char*, std::string>> writes{{keys_.pictureKey, value}};
    if (keys_.darkPictureKey != nullptr &&
        g_settings_schema_has_key(schema.get(), keys_.darkPictureKey)) {
      writes.emplace_back(keys_.darkPictureKey, value);
    }
    writes.emplace_back(kOptionsKey, kFillNick);
    for (const auto& [key, text] : writes) {
      if (!acceptsString(schema.get(), key, text.c_str())) {
        return Status::Error(std::string(keys_.schemaId) + " has no key " + key + " taking \"" +
                             text + "\"");
      }
    }
    return write(schema.get(), writes);
  }

 private:
  Status write(GSettingsSchema* schema,
               const std::vector<std::pair<const char*, std::string>>& writes) {
    std::unique_ptr<GSettingsBackend, Unref> backend(
        store_.backend != nullptr ? G_SETTINGS_BACKEND(g_object_ref(store_.backend))
                                  : g_settings_backend_get_default());
    if (store_.backend == nullptr) {
      if (Status kept = checkDefaultBackend(backend.get()); !kept.ok()) return kept;
    }
    const std::unique_ptr<GSettings, Unref> settings(
        g_settings_new_full(schema, backend.get(), nullptr));
    for (const auto& write : writes) {
      if (!g_settings_is_writable(settings.get(), write.first)) {
        return Status::Error(std::string(keys_.schemaId) + " " + write.first + " is locked");
      }
    }
    // Applied together, so the desktop sees the new picture and its fit at once.
    g_settings_delay(settings.get());
    for (const auto& [key, text] : writes) {
      if (!g_settings_set_string(settings.get(), key, text.c_str())) {
        g_settings_revert(settings.get());
        return Status::Error(std::string("cannot write ") + keys_.schemaId + " " + key);
      }
    }
    g_settings_apply(settings.get());
    g_settings_sync();
    return Status::Ok();
  }

  BackgroundKeys keys_;
  GSettingsStore store_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeGSettingsDesktop(DesktopKind kind,
                                                            GSettingsStore store) {
  switch (kind) {
    case DesktopKind::kGnome:
      return std::make_unique<GSettingsDesktop>(kGnomeKeys, store);
    case DesktopKind::kCinnamon:
      return std::make_unique<GSettingsDesktop>(kCinnamonKeys, store);
    case DesktopKind::kMate:
      return std::make_unique<GSettingsDesktop>(kMateKeys, store);
    default:
      break;
  }
  return makeFailingDesktop(std::string("no GSettings keys for the ") + desktopKindName(kind) +
                            " desktop");
}

std::unique_ptr<DesktopPictureService> makeGSettingsBackend(DesktopKind kind,
                                                            const EnvironmentLookup&) {
  // GIO reads its own variables (GSETTINGS_BACKEND, GSETTINGS_SCHEMA_DIR,
  // DBUS_SESSION_BUS_ADDRESS) from the process environment.
  return makeGSettingsDesktop(kind);
}

}  // namespace mureval
