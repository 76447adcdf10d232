/*
 * Wraps typed property reads and writes in xfconfd's GetProperty and SetProperty calls. The
 * getters go through get() and turn a failure or an unexpected type into nullopt, so callers can
 * apply defaults; the setters go through set(), which passes the error text back. Text is checked
 * as UTF-8 before GLib packs it into a message.
 */
#include "platform/linux/desktop/xfce/xfconf_client.h"

#include <limits>

namespace mureval {

namespace {

BusMethod xfconfMethod(const char* name) {
  return {"org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", name};
}

// D-Bus carries only UTF-8 text.
bool isUtf8(const std::string& text) {
  // With the length given, a zero byte inside the text fails too; c_str() would otherwise cut the
  // text there.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
}

}  // namespace

VariantPtr XfconfClient::get(const std::string& property) {
  if (!isUtf8(property)) return nullptr;
  const Result<VariantPtr> reply =
      bus_.call(xfconfMethod("GetProperty"),
                g_variant_new("(ss)", channel_.c_str(), property.c_str()), "(v)", timeout_,
                /*startService=*/true);
  if (!reply.ok()) return nullptr;
  GVariant* value = nullptr;
  // Unpacking "v" yields a new reference, which the returned VariantPtr owns after the reply is
  // gone.
  g_variant_get(reply->get(), "(v)", &value);
  return VariantPtr(value);
}

std::optional<bool> XfconfClient::getBool(const std::string& property) {
  const VariantPtr value = get(property);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

std::optional<int> XfconfClient::getInt(const std::string& property) {
  const VariantPtr value = get(property);
  if (!value) return std::nullopt;
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) {
    return g_variant_get_int32(value.get());
  }
  // xfconf-query -t uint stores an unsigned number.
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) &&
      g_variant_get_uint32(value.get()) <=
          static_cast<guint32>(std::numeric_limits<int>::max())) {
    return static_cast<int>(g_variant_get_uint32(value.get()));
  }
  return std::nullopt;
}

// Takes over the floating `value`: packing it into the "(ssv)" tuple consumes it.
Status XfconfClient::set(const std::string& property, GVariant* value) {
  if (!isUtf8(property)) {
    // Nothing has consumed the value on this path, so sinking and dropping the reference frees it.
    g_variant_unref(g_variant_ref_sink(value));
    return Status::Error("xfconf: the property name is not UTF-8");
  }
  const Result<VariantPtr> reply =
      bus_.call(xfconfMethod("SetProperty"),
                g_variant_new("(ssv)", channel_.c_str(), property.c_str(), value), "()", timeout_,
                /*startService=*/true);
  if (!reply.ok()) return Status::Error("xfconf " + property + ": " + reply.message());
  return Status::Ok();
}

Status XfconfClient::setString(const std::string& property, const std::string& value) {
  // Checked before the variant is made, as g_variant_new_string requires UTF-8.
  if (!isUtf8(value)) return Status::Error("xfconf " + property + ": the value is not UTF-8");
  return set(property, g_variant_new_string(value.c_str()));
}

Status XfconfClient::setInt(const std::string& property, int value) {
  return set(property, g_variant_new_int32(value));
}

}  // namespace mureval
