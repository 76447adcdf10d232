/*
 * Runs a program as a transient systemd user service through calls on the session bus, and stops
 * it again. startUserUnit builds the unit's properties, queues the start, looks up the unit's
 * object path and then polls that object until a main pid shows, the unit has failed or the time
 * is up. unitProperty does each of those polls. The calls must keep this order, because the object
 * path can be asked for only once the manager knows the unit.
 */
#include "platform/linux/desktop/wlroots/user_unit.h"

#include <cstdio>
#include <thread>

namespace mureval {

namespace {

using Clock = std::chrono::steady_clock;
// Limits each single bus call. The caller's `timeout` is separate and is checked between the calls
// of the polling loop.
constexpr std::chrono::milliseconds kCallTimeout{5'000};

constexpr BusMethod kStartTransientUnit{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                        "org.freedesktop.systemd1.Manager", "StartTransientUnit"};
constexpr BusMethod kStopUnit{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                              "org.freedesktop.systemd1.Manager", "StopUnit"};
constexpr BusMethod kGetUnit{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                             "org.freedesktop.systemd1.Manager", "GetUnit"};

// The result is a floating GVariant: the builder or g_variant_new call it is passed to takes it
// over, so callers do not free it.
GVariant* stringArray(const std::vector<std::string>& words) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& w : words) g_variant_builder_add(&builder, "s", w.c_str());
  return g_variant_builder_end(&builder);
}

// One property of the unit's object at `path`, or the bus's error.
Result<VariantPtr> unitProperty(SessionBus& bus, const std::string& path, const char* interface,
                                const char* name) {
  const BusMethod get{"org.freedesktop.systemd1", path.c_str(), "org.freedesktop.DBus.Properties",
                      "Get"};
  Result<VariantPtr> reply =
      bus.call(get, g_variant_new("(ss)", interface, name), "(v)", kCallTimeout, false);
  if (!reply.ok()) return reply.status();
  GVariant* value = nullptr;
  // "v" unpacks the outer box and returns a new reference to the inner value, which outlives
  // `reply` and is handed to the VariantPtr.
  g_variant_get(reply->get(), "(v)", &value);
  return VariantPtr(value);
}

}  // namespace

std::string swaybgUnitName(std::string_view output, std::string_view tag) {
  std::string name = "mureval-swaybg-";
  for (const char c : output) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '_' || c == '.' || c == ':') {
      name += c;
    } else {
      // Holds a backslash, 'x', two hex digits and the closing NUL. '-' is escaped too, so "DP-1"
      // with tag "7" gives "mureval-swaybg-DP\x2d1-7.service", and the dashes left over are only
      // the separators.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      name += escaped;
    }
  }
  return name + "-" + std::string(tag) + ".service";
}

Result<pid_t> startUserUnit(SessionBus& bus, const std::string& unit,
                            const std::string& description, const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment,
                            std::chrono::milliseconds timeout) {
  if (argv.empty()) return Status::Error("no command");
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
  g_variant_builder_add(&properties, "(sv)", "Description",
                        g_variant_new_string(description.c_str()));
  // ExecStart is a list of (path, argument vector, flag). The vector repeats the path as its
  // argv[0], and FALSE means that an unclean exit is not ignored but marks the unit as failed.
  GVariantBuilder exec;
  g_variant_builder_init(&exec, G_VARIANT_TYPE("a(sasb)"));
  g_variant_builder_add(&exec, "(s@asb)", argv[0].c_str(), stringArray(argv), FALSE);
  g_variant_builder_add(&properties, "(sv)", "ExecStart", g_variant_builder_end(&exec));
  g_variant_builder_add(&properties, "(sv)", "Environment", stringArray(environment));
  // A unit that ended, however, is removed rather than kept as failed.
  g_variant_builder_add(&properties, "(sv)", "CollectMode",
                        g_variant_new_string("inactive-or-failed"));
  GVariantBuilder auxiliary;
  g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
  // g_variant_new ends and consumes both builders, so neither may be used afterwards. The mode
  // "fail" refuses the start when it conflicts with a job already queued, instead of replacing
  // that job. The last argument, the auxiliary units, stays empty.
  GVariant* arguments = g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &properties,
                                      &auxiliary);
  const Result<VariantPtr> job = bus.call(kStartTransientUnit, arguments, "(o)", kCallTimeout,
                                          /*startService=*/false);
  if (!job.ok()) return job.status();

  // Because of CollectMode, a unit whose program has already ended may be unloaded by now. An
  // error here is therefore reported as an early end.
  const Result<VariantPtr> path = bus.call(kGetUnit, g_variant_new("(s)", unit.c_str()), "(o)",
                                           kCallTimeout, false);
  if (!path.ok()) return Status::Error(unit + " ended at once: " + path.message());
  const char* objectPath = nullptr;
  g_variant_get(path->get(), "(&o)", &objectPath);
  const std::string unitPath = objectPath;
  // The start job runs after the call returns: the main pid shows once the
  // program was forked.
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const Result<VariantPtr> pid =
        unitProperty(bus, unitPath, "org.freedesktop.systemd1.Service", "MainPID");
    if (!pid.ok()) return Status::Error(unit + " ended at once: " + pid.message());
    if (g_variant_is_of_type(pid->get(), G_VARIANT_TYPE_UINT32)) {
      // MainPID is 0 while the service has no main process, so such a value means another round,
      // not an error.
      if (const guint32 value = g_variant_get_uint32(pid->get()); value > 1) {
        return static_cast<pid_t>(value);
      }
    }
    const Result<VariantPtr> state =
        unitProperty(bus, unitPath, "org.freedesktop.systemd1.Unit", "ActiveState");
    // A state that cannot be read is passed over: the next round's MainPID call or the deadline
    // decides then.
    if (state.ok() && g_variant_is_of_type(state->get(), G_VARIANT_TYPE_STRING)) {
      const std::string text = g_variant_get_string(state->get(), nullptr);
      if (text == "failed" || text == "inactive") return Status::Error(unit + " is " + text);
    }
    if (Clock::now() >= deadline) return Status::Error(unit + " has no process after its start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Success means that the stop job was queued, not that the program has ended. The mode "replace"
// lets this job displace a conflicting one that is still waiting, such as a start.
Status stopUserUnit(SessionBus& bus, const std::string& unit) {
  const Result<VariantPtr> job = bus.call(kStopUnit, g_variant_new("(ss)", unit.c_str(), "replace"),
                                          "(o)", kCallTimeout, false);
  return job.ok() ? Status::Ok() : job.status();
}

}  // namespace mureval
