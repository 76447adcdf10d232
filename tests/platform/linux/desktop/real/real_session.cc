/*
 * Gives the desktop tests a real, private session: an Xorg with dummy outputs, message buses and
 * programs started in it, and ways to read the screen and run the agent there. XorgDummy yields a
 * display, RealSession builds an environment around it and passes it to each program it starts,
 * and the screen helpers open their own connection to look at the root window. Start-up times feed
 * one shared figure that lengthens later waits on a slow machine. Checks that return a string
 * report success as an empty one.
 */
#include "tests/platform/linux/desktop/real/real_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <thread>

#include "tests/platform/linux/image/test_images.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace desktop_test {

namespace {

// Xlib's default error handler ends the process. Counting instead lets averageColour compare the
// number before and after its request and treat a rise as a failed look.
int gXErrors = 0;
int countXError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

// One channel of a pixel widened or narrowed to 8 bits.
double channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no bits, and the scaling below would divide by (1 << 0) - 1 = 0.
  if (mask == 0) return 0;
  const int bits = std::popcount(mask);
  // The mask's trailing zeros give the shift. With mask 0xF800, five bits wide, a full channel is
  // 31 after the shift, and 31 * 255 / 31 = 255.
  const double value = static_cast<double>((pixel & mask) >> std::countr_zero(mask));
  return value * 255.0 / static_cast<double>((1UL << bits) - 1);
}

// The slowest start-up noted so far in this process; it never shrinks. While it is 0, scaledWait
// returns the floor unchanged.
double gLongestStartup = 0;  // seconds

}  // namespace

// Called once a program has shown its sign of life. The maximum is updated before printing, so the
// line tells the wait that holds from now on.
void noteStartup(const std::string& program, std::chrono::duration<double> took) {
  gLongestStartup = std::max(gLongestStartup, took.count());
  std::printf(
      "real-desktop: %s started in %.1f s; a later wait lasts the longer of its floor and "
      "%.1f s\n",
      program.c_str(), took.count(), kWaitsPerStartup * gLongestStartup);
  std::fflush(stdout);
}

// Multiplies the longest start-up by kWaitsPerStartup, rounded to milliseconds, and never goes
// below the floor. If the product is 12.5 s, a floor of 10 s becomes 12500 ms while one of 30 s
// stays.
std::chrono::milliseconds scaledWait(std::chrono::milliseconds floor) {
  const auto scaled =
      std::chrono::milliseconds(std::llround(kWaitsPerStartup * gLongestStartup * 1000));
  return std::max(floor, scaled);
}

// The text begins with kOutsideCause, which sets a slow machine apart from a wrong result. Text
// beyond 511 characters is cut by snprintf.
std::string outsideCause(const std::string& program, const std::string& sign,
                         std::chrono::milliseconds limit) {
  char text[512];
  std::snprintf(text, sizeof text,
                "%s%s did not %s within %.1f s (longest start-up before: %.1f s)", kOutsideCause,
                program.c_str(), sign.c_str(), static_cast<double>(limit.count()) / 1000.0,
                gLongestStartup);
  return text;
}

// Returns "" once `ready` holds, and the cause otherwise. The limit is fixed before waiting, from
// earlier start-ups only, and a start that times out is not noted, so it doesn't stretch the later
// waits.
std::string waitForStartup(const std::string& program, const std::string& sign,
                           const std::function<bool()>& ready, std::chrono::milliseconds floor) {
  const auto limit = scaledWait(floor);
  const auto begun = std::chrono::steady_clock::now();
  if (!waitUntil(ready, limit)) return outsideCause(program, sign, limit);
  noteStartup(program, std::chrono::steady_clock::now() - begun);
  return "";
}

namespace {

// The first line `process` prints, the sign that `program` has started: its
// start-up noted. A program that ends first is no outside cause; one that
// says nothing within the limit is (`late` then holds the line).
std::optional<std::string> readStartLine(GroupProcess& process, const std::string& program,
                                         std::chrono::milliseconds floor, std::string* late) {
  const auto limit = scaledWait(floor);
  const auto begun = std::chrono::steady_clock::now();
  std::optional<std::string> line = process.readLine(limit);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
  if (line) {
    noteStartup(program, took);
  } else if (took >= limit) {
    *late = outsideCause(program, "print its first line", limit);
  }
  return line;
}

}  // namespace

// The negative pid addresses a whole process group, so children the program left behind are
// signalled too; this needs the program to lead its own group. The leader gets up to 10 s to end
// after SIGTERM before SIGKILL follows. `stopped_` makes a second call do nothing, as the group's
// number could by then belong to others.
void GroupProcess::stop() {
  if (stopped_ || !process_.started()) return;
  stopped_ = true;
  const pid_t group = process_.pid();
  kill(-group, SIGTERM);
  (void)process_.waitForExit(10s);
  // Whatever of the group is left, the leader gone or not.
  kill(-group, SIGKILL);
  process_.stop();
}

std::string colourText(const Colour& c) {
  char text[64];
  std::snprintf(text, sizeof text, "(%.0f, %.0f, %.0f)", c.r, c.g, c.b);
  return text;
}

// Compares channel by channel, so each may be off by up to the tolerance on its own. `rgb` is
// 0xRRGGBB and a top byte is ignored: 0xFFFF00 asks for 255, 255, 0.
bool near(const Colour& measured, uint32_t rgb, double tolerance) {
  return std::fabs(measured.r - ((rgb >> 16) & 0xFF)) <= tolerance &&
         std::fabs(measured.g - ((rgb >> 8) & 0xFF)) <= tolerance &&
         std::fabs(measured.b - (rgb & 0xFF)) <= tolerance;
}

std::string realFixturesDir() {
  return sourceDir() + "/tests/platform/linux/desktop/real";
}

// Xorg picks a free display number itself and, through -displayfd 1, prints it on its standard
// output once it is ready, which is the line read below. -noreset matters because averageColour
// connects and leaves at every look: without it the server would reset whenever its last client
// left.
XorgDummy::XorgDummy(const std::string& folder) : folder_(folder + "/xorg") {
  std::error_code ignored;
  std::filesystem::create_directories(folder_ + "/conf.d", ignored);
  std::filesystem::copy_file(realFixturesDir() + "/xorg-dummy-2out.conf", folder_ + "/xorg.conf",
                             std::filesystem::copy_options::overwrite_existing, ignored);
  // A relative -config and an existing (empty) -configdir: nothing of the
  // machine's own X configuration is read.
  server_ = std::make_unique<GroupProcess>(ProgramOptions{
      {"/usr/bin/Xorg", "-noreset", "-nolisten", "tcp", "-config", "xorg.conf", "-configdir",
       "conf.d", "-logfile", folder_ + "/Xorg.log", "-displayfd", "1"},
      {"PATH=/usr/bin:/bin"},
      folder_,
      folder_ + "/Xorg.out"});
  if (const auto number = readStartLine(*server_, "Xorg", 30s, &late_);
      number && !number->empty()) {
    // A printed "1" becomes ":1". If no number came, display_ stays empty, which is how callers
    // see that the server failed.
    display_ = ":" + *number;
  }
}

// Puts the timeout cause, if there is one, ahead of the server's output and its log file, so that
// a failed assertion shows it first.
std::string XorgDummy::log() const {
  return (late_.empty() ? "" : late_ + "\n") + platform_test::readFile(folder_ + "/Xorg.out") +
         platform_test::readFile(folder_ + "/Xorg.log");
}

// Averages what the root window shows in `area`, windows above it included. Empty when the display
// can't be opened, the area can't be read, as when it reaches outside the root, or the area has no
// size.
std::optional<Colour> averageColour(const std::string& display, const Area& area) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return std::nullopt;
  // The handler belongs to the whole process, not to this connection, so the earlier one is kept
  // and put back at the end.
  const XErrorHandler previous = XSetErrorHandler(countXError);
  const int errorsBefore = gXErrors;
  Visual* visual = DefaultVisual(connection, DefaultScreen(connection));
  XImage* image = XGetImage(connection, DefaultRootWindow(connection), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  XSync(connection, False);
  std::optional<Colour> average;
  if (image != nullptr && gXErrors == errorsBefore) {
    Colour sum;
    int count = 0;
    // Every fourth pixel both ways is enough for an average: 1500 x 600 takes 375 * 150 = 56250
    // samples, and an 8 x 8 spot takes 4.
    for (int y = 0; y < area.height; y += 4) {
      for (int x = 0; x < area.width; x += 4) {
        const unsigned long pixel = XGetPixel(image, x, y);
        sum.r += channel(pixel, visual->red_mask);
        sum.g += channel(pixel, visual->green_mask);
        sum.b += channel(pixel, visual->blue_mask);
        ++count;
      }
    }
    if (count > 0) average = Colour{sum.r / count, sum.g / count, sum.b / count};
  }
  if (image != nullptr) XDestroyImage(image);
  // Closing may still deliver errors, so the counting handler stays in place until the connection
  // is gone.
  XCloseDisplay(connection);
  XSetErrorHandler(previous);
  return average;
}

// Asks the window manager to change the workspace and waits until the root property names `index`.
// Sending the message proves nothing by itself; false means that the display didn't open or the
// property never followed in time.
bool switchWorkspace(const std::string& display, int index) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  const Window root = DefaultRootWindow(connection);
  const Atom current = XInternAtom(connection, "_NET_CURRENT_DESKTOP", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = root;
  event.xclient.message_type = current;
  event.xclient.format = 32;
  event.xclient.data.l[0] = index;
  event.xclient.data.l[1] = CurrentTime;
  // Window managers listen on the root with these two masks; the message must be sent with them to
  // reach one.
  XSendEvent(connection, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(connection);
  const bool switched = waitUntil(
      [&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool done = false;
        // Reads one 32-bit item. A property that is absent or of another type gives no item, and
        // the poll goes on.
        if (XGetWindowProperty(connection, root, current, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            items == 1 && data != nullptr) {
          // Xlib hands out format 32 data as an array of longs, 8 bytes each on 64-bit Linux, so
          // reading it as uint32_t would assume the wrong layout.
          done = *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(index);
        }
        if (data != nullptr) XFree(data);
        return done;
      },
      scaledWait(10s));
  XCloseDisplay(connection);
  return switched;
}

// Looks every 50 ms and returns the seconds until the average came near `rgb`. The colour is
// tested before the timeout, so there is at least one look, and a match in the final look counts.
// `last` keeps the latest colour that could be read and is left untouched if none could.
std::optional<double> waitForColour(const std::string& display, const Area& area, uint32_t rgb,
                                    std::chrono::milliseconds timeout, Colour* last) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::optional<Colour> seen = averageColour(display, area);
    if (seen && last != nullptr) *last = *seen;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (seen && near(*seen, rgb)) return took.count();
    if (took >= timeout) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

// The order matters: folders first, then the variables, then the system bus, then the session bus.
// A failure of either bus leaves busAddress_ empty and may leave its cause in `failure_`, so
// callers check the address before going on.
RealSession::RealSession(const std::string& folder, const std::string& display,
                         std::map<std::string, std::string> extraEnvironment, bool systemBus)
    : folder_(folder), display_(display), home_(folder + "/home") {
  std::error_code ignored;
  for (const char* sub : {"/home/.config", "/home/.cache", "/home/.local/share", "/run"}) {
    std::filesystem::create_directories(folder_ + sub, ignored);
  }
  // The XDG base directory rules want the runtime folder open to its owner alone, and programs may
  // refuse it otherwise.
  chmod((folder_ + "/run").c_str(), 0700);
  variables_ = {{"PATH", "/usr/bin:/bin"},
                {"LANG", "C.UTF-8"},
                {"HOME", home_},
                {"DISPLAY", display_},
                {"XDG_CONFIG_HOME", home_ + "/.config"},
                {"XDG_CACHE_HOME", home_ + "/.cache"},
                {"XDG_DATA_HOME", home_ + "/.local/share"},
                {"XDG_RUNTIME_DIR", folder_ + "/run"}};
  // Applied after the defaults, so a caller may replace any of them, such as LANG.
  for (auto& [name, value] : extraEnvironment) variables_[name] = std::move(value);
  if (systemBus) {
    GroupProcess& bus = start({"/usr/bin/dbus-daemon", "--config-file=" + realFixturesDir() +
                                                           "/system-bus.conf",
                               "--nofork", "--print-address=1"},
                              "system-bus.log");
    const auto address = readStartLine(bus, "the system bus", 30s, &failure_);
    // Without the system bus the session bus isn't started either, so busAddress_ stays empty and
    // the whole session counts as failed.
    if (!address) return;
    variables_["DBUS_SYSTEM_BUS_ADDRESS"] = *address;
  }
  // Activated services inherit this environment, so the bus starts after it is complete.
  GroupProcess& bus =
      start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, "bus.log");
  if (const auto address = readStartLine(bus, "the session bus", 30s, &failure_)) {
    busAddress_ = *address;
    variables_["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  }
}

// Stops the newest first: the buses were started before the programs that use them and so outlive
// them.
RealSession::~RealSession() {
  for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) (*it)->stop();
}

// Built anew from the current variables at each call, so a program gets the bus addresses only if
// it starts after they were added.
std::vector<std::string> RealSession::environment() const {
  std::vector<std::string> words;
  for (const auto& [name, value] : variables_) words.push_back(name + "=" + value);
  return words;
}

// The function returned owns a copy of the variables. It stays valid after the session is gone,
// and does not see changes made later.
EnvironmentLookup RealSession::lookup() const {
  return [variables = variables_](const std::string& name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// The programs are held by pointer, so the reference returned stays valid when the vector grows
// with later starts. The session keeps ownership and stops the program in its destructor.
GroupProcess& RealSession::start(std::vector<std::string> argv, const std::string& log) {
  programs_.push_back(std::make_unique<GroupProcess>(
      ProgramOptions{std::move(argv), environment(), home_, folder_ + "/" + log}));
  return *programs_.back();
}

// Runs a tool to its end and returns its status with its standard output. Output is read before
// the exit is awaited, so that a tool with much to say isn't blocked on a full pipe. The wait
// applies to each line, not to the whole run.
std::pair<int, std::string> RealSession::run(std::vector<std::string> argv) {
  SessionProcess tool({std::move(argv), environment(), home_, folder_ + "/tools.log"});
  std::string output;
  while (auto line = tool.readLine(scaledWait(30s))) output += *line + "\n";
  (void)tool.waitForExit(scaledWait(30s));
  return {tool.stop(), output};
}

std::pair<int, std::string> RealSession::runAgent(const std::string& picture) {
  return runAgentServing(picture, folder_, environment(), home_,
                         variables_.at("XDG_CONFIG_HOME"));
}

// Serves `picture` from a loopback server, writes settings that point the agent at it, and runs
// the agent once. Status -1 means that the agent was never run, with the reason as the text. The
// server is a local object, so it lives until the run is over.
std::pair<int, std::string> runAgentServing(const std::string& picture,
                                            const std::string& folder,
                                            const std::vector<std::string>& environment,
                                            const std::string& home,
                                            const std::string& configHome) {
  const char* agent = std::getenv("MUREVAL_AGENT");
  if (agent == nullptr || *agent == '\0') return {-1, "MUREVAL_AGENT is not set"};
  // The tests' loopback server, serving the picture at /picture.
  const std::string routes = folder + "/agent-routes.json";
  platform_test::writeFile(routes, "{\"/picture\": {\"body_file\": \"" + picture + "\"}}\n");
  std::filesystem::create_directories(folder + "/agent-server");
  GroupProcess server({{"/usr/bin/python3", sourceDir() + "/tests/support/loopback_server.py",
                        "routes", routes, folder + "/agent-server"},
                       environment, home, folder + "/agent-server.log"});
  // The server's first line is its port, needed before the settings can be written because their
  // URL contains it.
  const std::optional<std::string> port = server.readLine(scaledWait(30s));
  if (!port || port->empty()) return {-1, "the loopback server did not start"};
  const std::string settings = configHome + "/mureval";
  std::filesystem::create_directories(settings);
  platform_test::writeFile(
      settings + "/com.mureval.plist",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>WallpaperSource</key><string>Other ...</string>"
      "<key>WallpaperSourceCustomURL</key><string>http://127.0.0.1:" + *port +
          "/picture</string><key>RetryCount</key><integer>0</integer></dict></plist>\n");
  // Its standard error goes to a log of its own, added to the output.
  const std::string errors = folder + "/agent-run.log";
  // Removes what an earlier run in the same folder left, so that the text added to the output
  // below comes from this run alone.
  std::filesystem::remove(errors);
  SessionProcess run({{agent}, environment, home, errors});
  std::string output;
  while (auto line = run.readLine(scaledWait(30s))) output += *line + "\n";
  (void)run.waitForExit(scaledWait(30s));
  const int status = run.stop();
  return {status, output + platform_test::readFile(errors)};
}

// Returns "" only if all three hold: status 1, the error line for the source, and no "Downloaded"
// anywhere. The last catches a run that took the text for a picture and failed later.
std::string refusedRunOfText(const std::pair<int, std::string>& run) {
  const auto& [status, output] = run;
  if (status != 1 || output.find("Error setting wallpaper (Other ...) to ") == std::string::npos ||
      output.find("Downloaded") != std::string::npos) {
    return "the run ended with " + std::to_string(status) + ": " + output;
  }
  return "";
}

namespace {

// Two levels per channel are allowed, so that small differences between looks do not count as a
// change.
bool sameColour(const Colour& a, const Colour& b) {
  return std::fabs(a.r - b.r) <= 2 && std::fabs(a.g - b.g) <= 2 && std::fabs(a.b - b.b) <= 2;
}

// What `area` shows once it has stopped changing (a desktop may still be
// fading in an earlier picture): two looks half a second apart agree, within 10 s.
std::optional<Colour> settledColour(const std::string& display, const Area& area) {
  std::optional<Colour> seen = averageColour(display, area);
  for (int i = 0; i < 20 && seen; ++i) {
    std::this_thread::sleep_for(500ms);
    const std::optional<Colour> again = averageColour(display, area);
    if (again && sameColour(*again, *seen)) return again;
    // A failed look empties `seen` and ends the loop with no colour. A screen still changing after
    // 20 rounds yields its latest look, so a value returned isn't proof that it settled.
    seen = again;
  }
  return seen;
}

}  // namespace

// Lets the agent fetch a text instead of a picture and checks that neither monitor changes. Both
// colours must have settled beforehand, otherwise a fade still under way would look like a change
// made by this run.
std::string agentRunOfTextChangesNothing(RealSession& session, const std::string& folder) {
  // The same inner part of two monitors 1920 wide, side by side: 1920 + 200 = 2120 for the second.
  const Area first{200, 200, 1500, 600}, last{2120, 200, 1500, 600};
  const std::optional<Colour> firstBefore = settledColour(session.display(), first);
  const std::optional<Colour> lastBefore = settledColour(session.display(), last);
  if (!firstBefore || !lastBefore) return "the screen cannot be read";
  const std::string picture = folder + "/gateway-timeout.txt";
  platform_test::writeFile(picture, "Gateway timeout: the upstream server did not answer\n");
  if (std::string refused = refusedRunOfText(session.runAgent(picture)); !refused.empty()) {
    return refused;
  }
  // Long enough for the desktop program to have repainted, had it been told.
  std::this_thread::sleep_for(3s);
  for (const auto& [what, area, before] :
       {std::tuple{"first", first, *firstBefore}, std::tuple{"last", last, *lastBefore}}) {
    const std::optional<Colour> after = averageColour(session.display(), area);
    if (!after || !sameColour(*after, before)) {
      return std::string("the ") + what + " monitor changed from " + colourText(before) +
             " to " + colourText(after.value_or(Colour{}));
    }
  }
  return "";
}

// Runs the agent with a picture of one colour and checks that the last monitor takes it while the
// first keeps its own. `rgb` should differ from what the last monitor already shows, or the wait
// succeeds without a repaint.
std::string agentRunPaintsTheLastMonitor(RealSession& session, const std::string& folder,
                                         uint32_t rgb) {
  const Area first{200, 200, 1500, 600}, last{2120, 200, 1500, 600};
  const std::optional<Colour> before = averageColour(session.display(), first);
  if (!before) return "the screen cannot be read";
  const std::string picture = folder + "/agent-run.png";
  // The picture is made opaque by setting the alpha byte: 0x00FF00 is written as 0xFF00FF00.
  if (!writePng(picture, paint(800, 600, [rgb](int, int) { return 0xFF000000u | rgb; }))) {
    return "cannot write " + picture;
  }
  const auto [status, output] = session.runAgent(picture);
  if (status != 0 || output.find("Downloaded and updated wallpaper (Other ...): ") ==
                         std::string::npos) {
    return "the run ended with " + std::to_string(status) + ": " + output;
  }
  Colour seen;
  if (!waitForColour(session.display(), last, rgb, scaledWait(15s), &seen)) {
    return "the last monitor shows " + colourText(seen);
  }
  // The first monitor is looked at only after the last has changed, so a repaint of both at the
  // same time is noticed.
  const std::optional<Colour> after = averageColour(session.display(), first);
  if (!after || std::fabs(after->r - before->r) > 2 || std::fabs(after->g - before->g) > 2 ||
      std::fabs(after->b - before->b) > 2) {
    return "the first monitor changed from " + colourText(*before) + " to " +
           colourText(after.value_or(Colour{}));
  }
  return "";
}

// Makes one call over a connection of its own. `arguments` is GVariant text and must be a tuple,
// "()" for none and "('a',)" for one string. Empty on failure, with GLib's message in `error` if
// given; on success `error` is left as it was.
std::optional<std::string> callBus(const std::string& address, const std::string& service,
                                   const std::string& path, const std::string& interface,
                                   const std::string& method, const std::string& arguments,
                                   std::string* error) {
  GError* failure = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  std::optional<std::string> answer;
  GVariant* args = nullptr;
  if (bus != nullptr) {
    // Skipped without a bus, and a text that doesn't parse leaves `args` null, so the call is
    // skipped too. At most one step fails, and `failure` is set once.
    args = g_variant_parse(nullptr, arguments.c_str(), nullptr, nullptr, &failure);
  }
  if (args != nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 60'000, nullptr, &failure);
    if (reply != nullptr) {
      // A lone string comes back bare, without quotes or brackets; other replies come back in
      // GVariant's text form, so "(true,)" for a single boolean.
      if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
        const char* text = nullptr;
        // "&s" lends a pointer into the reply, so the text is copied into `answer` before the
        // reply is released.
        g_variant_get(reply, "(&s)", &text);
        answer = text;
      } else {
        gchar* text = g_variant_print(reply, FALSE);
        answer = text;
        g_free(text);
      }
      g_variant_unref(reply);
    }
  }
  if (failure != nullptr) {
    if (error != nullptr) *error = failure->message;
    g_error_free(failure);
  }
  if (bus != nullptr) g_object_unref(bus);
  return answer;
}

// The bands tell filled-and-cropped from other layouts. To fill 1920 x 1080, 2000 x 1000 is scaled
// by 1.08 to 2160 x 1080, and 120 pixels are cut from each side. The outer bands, 100 * 1.08 = 108
// wide, vanish; a stretched picture would still show them at the edges.
bool writeBandsPicture(const std::string& path) {
  return writePng(path, paint(2000, 1000, [](int x, int y) -> uint32_t {
                    if (x < 100) return 0xFFFF00FF;
                    if (x < 400) return 0xFFFF0000;
                    if (x < 1600) return y < 500 ? 0xFF00FF00 : 0xFF0000FF;
                    if (x < 1900) return 0xFFFFFF00;
                    return 0xFF00FFFF;
                  }));
}

// `x` and `y` are the monitor's top left corner, so (1920, 0) gives the spots of the right one.
// The border from red to green falls at 400 * 1.08 - 120 = 312, between the spots at 290 to 302
// and 330 to 342, so a shift or a wrong scale shows there.
std::vector<Spot> bandsSpots(int x, int y) {
  constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
  const auto at = [&](const char* what, int ax, int ay, int w, int h, uint32_t rgb) {
    return Spot{what, {x + ax, y + ay, w, h}, rgb};
  };
  return {at("left edge", 0, 300, 8, 8, kRed),        at("right edge", 1912, 300, 8, 8, kYellow),
          at("top edge", 900, 0, 24, 8, kGreen),      at("bottom edge", 900, 1072, 24, 8, kBlue),
          at("before the first border", 290, 100, 12, 12, kRed),
          at("after the first border", 330, 100, 12, 12, kGreen),
          at("left", 200, 700, 24, 24, kRed),          at("upper middle", 1000, 300, 24, 24, kGreen),
          at("lower middle", 1000, 800, 24, 24, kBlue), at("right", 1750, 700, 24, 24, kYellow)};
}

// An area that can't be read gives a default Colour instead of being left out, so that result i
// still belongs to spot i.
std::vector<Colour> measure(const std::string& display, const std::vector<Spot>& spots) {
  std::vector<Colour> colours;
  for (const Spot& s : spots) colours.push_back(averageColour(display, s.area).value_or(Colour{}));
  return colours;
}

// All spots must match in one and the same look. Returns "" then, or the mismatches of the last
// look, one per line. There is at least one look even with a timeout of 0, and `seconds` is filled
// in whether the wait succeeded or not.
std::string waitForSpots(const std::string& display, const std::vector<Spot>& spots,
                         std::chrono::milliseconds timeout, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  std::string mismatches;
  do {
    mismatches.clear();
    const std::vector<Colour> seen = measure(display, spots);
    for (size_t i = 0; i < spots.size(); ++i) {
      if (!near(seen[i], spots[i].rgb)) {
        char want[16];
        std::snprintf(want, sizeof want, "%06X", spots[i].rgb);
        mismatches += std::string(spots[i].what) + ": " + colourText(seen[i]) + " not #" + want + "\n";
      }
    }
    if (mismatches.empty()) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() - start < timeout);
  if (seconds != nullptr) {
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return mismatches;
}

// Both lists must come from the same spots in the same order, as they are compared by index;
// entries beyond the shorter list are not compared. A channel may move by 3 before it counts.
std::string unchanged(const std::vector<Colour>& before, const std::vector<Colour>& now) {
  std::string changes;
  for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
    if (std::fabs(before[i].r - now[i].r) > 3 || std::fabs(before[i].g - now[i].g) > 3 ||
        std::fabs(before[i].b - now[i].b) > 3) {
      changes += "spot " + std::to_string(i) + ": " + colourText(before[i]) + " became " +
                 colourText(now[i]) + "\n";
    }
  }
  return changes;
}

// Copies a JPEG with an Exif orientation added and leaves its image data alone. False when the
// input doesn't begin with the JPEG start marker or the copy reads back differently.
bool writeWithOrientation(const std::string& jpegPath, const std::string& outPath,
                          int orientation) {
  std::string bytes = platform_test::readFile(jpegPath);
  if (bytes.size() < 4 || bytes.compare(0, 2, "\xFF\xD8") != 0) return false;
  // APP1 "Exif": a big-endian TIFF header and one IFD entry, 0x0112 SHORT.
  const std::string tiff = std::string("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) +
                           static_cast<char>(orientation) + std::string("\0\0\0\0\0\0", 6);
  // The orientation is the low byte of a 16-bit value, so it must fit in one byte. The six zeros
  // after it fill up the four-byte value field and say that no further IFD follows. Explicit
  // lengths are needed because a plain literal would end at its first zero.
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // A segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, stored high
  // byte first as 00 22.
  const size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += payload;
  // After the JFIF segment when there is one, as cameras write it.
  size_t at = 2;
  if (static_cast<unsigned char>(bytes[2]) == 0xFF && static_cast<unsigned char>(bytes[3]) == 0xE0) {
    // The JFIF segment's length is counted from offset 4, where the field itself lies; a length of
    // 16 puts the new segment at 20.
    at = 4 + ((static_cast<unsigned char>(bytes[4]) << 8) | static_cast<unsigned char>(bytes[5]));
  }
  bytes.insert(at, segment);
  platform_test::writeFile(outPath, bytes);
  // Reading the file back is how a failed write is noticed here.
  return platform_test::readFile(outPath) == bytes;
}

}  // namespace desktop_test

}  // namespace mureval
