#pragma once

// The real desktop programs, headless: Xorg with the dummy video driver and
// two RandR outputs, private D-Bus buses, a throw-away home, and the desktop
// program itself, each in a process group of its own that is ended as a
// whole. What a person would see is read back as screen pixels. Xlib stays
// inside the .cc: it declares a type named Screen.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/desktop_chooser.h"
#include "tests/platform/linux/desktop/kde/desktop_session.h"

namespace mureval {

namespace desktop_test {

// Start-ups and the waits after them. A loaded machine is as slow to repaint
// or answer as it was to start the X server or the desktop program, so each
// wait after a start-up lasts at least kWaitsPerStartup times the longest
// start-up this test process has seen, and never less than its own floor
// (an idle machine keeps the floor).
inline constexpr double kWaitsPerStartup = 2;
// Notes that `program` took `took` to become ready (printed on standard output).
void noteStartup(const std::string& program, std::chrono::duration<double> took);
// max(floor, kWaitsPerStartup x the longest start-up noted).
std::chrono::milliseconds scaledWait(std::chrono::milliseconds floor);

// A failure whose cause lies outside the project (a server or a desktop
// program that did not start or answer in time) says so in one line that
// starts with this; tools/test runs a failed test that printed it once more.
inline constexpr char kOutsideCause[] = "real-desktop: outside cause: ";
// That line: "`program` did not `sign` within `limit`", and the start-up the
// limit was scaled by.
std::string outsideCause(const std::string& program, const std::string& sign,
                         std::chrono::milliseconds limit);
// Waits up to scaledWait(floor) for `ready`, the sign that `program` has
// started: empty when it came (its start-up noted), else the outsideCause line.
std::string waitForStartup(const std::string& program, const std::string& sign,
                           const std::function<bool()>& ready, std::chrono::milliseconds floor);

// A program and every process it starts, in a new process group. Ending it
// sends SIGTERM to the group, then SIGKILL to what is left, so helpers that
// outlive their parent (a bus's activated services) go too.
class GroupProcess {
 public:
  explicit GroupProcess(const ProgramOptions& options) : process_(options) {}
  ~GroupProcess() { stop(); }
  GroupProcess(const GroupProcess&) = delete;
  GroupProcess& operator=(const GroupProcess&) = delete;

  bool started() const { return process_.started(); }
  pid_t pid() const { return process_.pid(); }
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    return process_.readLine(timeout);
  }
  // Ends the group; waits up to 10 s for the leader after SIGTERM.
  void stop();

 private:
  SessionProcess process_;
  bool stopped_ = false;
};

// An area of the X screen, and a colour measured on it.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};
struct Colour {
  double r = 0, g = 0, b = 0;
};
std::string colourText(const Colour& c);
// Each channel within `tolerance` of 0xRRGGBB.
bool near(const Colour& measured, uint32_t rgb, double tolerance = 12);

// Xorg with the dummy driver on a free display: outputs DUMMY0 1920x1080+0+0
// (primary) and DUMMY1 1920x1080+1920+0, set up when the server starts.
// -noreset keeps the root's properties and retained pixmaps when the last
// client leaves. Stopped with its process group.
class XorgDummy {
 public:
  explicit XorgDummy(const std::string& folder);
  // ":N", or empty when the server did not start (the log says why).
  const std::string& display() const { return display_; }
  // The outsideCause line when the server was too slow to start, then its
  // output and log.
  std::string log() const;

 private:
  std::string folder_, late_;
  std::unique_ptr<GroupProcess> server_;
  std::string display_;
};

// The average colour of `area` of the root window as shown (what covers the
// root included); nullopt when it cannot be read.
std::optional<Colour> averageColour(const std::string& display, const Area& area);

// Asks the window manager to show workspace `index` (_NET_CURRENT_DESKTOP)
// and waits until the root window says it does; false when it did not.
bool switchWorkspace(const std::string& display, int index);

// Polls the area until it averages `rgb`; the seconds that took, or nullopt
// after `timeout` (the last colour seen goes to `last`).
std::optional<double> waitForColour(const std::string& display, const Area& area, uint32_t rgb,
                                    std::chrono::milliseconds timeout, Colour* last = nullptr);

// A session for one desktop: HOME and the XDG folders under `folder`, the
// X display, a private session bus (and a private stand-in for the system
// bus when asked), and the programs started in it. Everything ends with it,
// newest first.
class RealSession {
 public:
  RealSession(const std::string& folder, const std::string& display,
              std::map<std::string, std::string> extraEnvironment, bool systemBus = false);
  ~RealSession();

  // Empty when the session bus did not come up (failure() says why).
  const std::string& busAddress() const { return busAddress_; }
  // The outsideCause line of a bus that did not start in time, else empty.
  const std::string& failure() const { return failure_; }
  const std::string& home() const { return home_; }
  const std::string& display() const { return display_; }

  // "NAME=value" for every variable a program of the session sees.
  std::vector<std::string> environment() const;
  // The same variables for a backend.
  EnvironmentLookup lookup() const;

  // Starts a program of the session, standard error in `folder`/`log`.
  GroupProcess& start(std::vector<std::string> argv, const std::string& log);
  // Runs a tool of the session to its end: its exit status and output.
  std::pair<int, std::string> run(std::vector<std::string> argv);
  // One whole run of the built agent (MUREVAL_AGENT) in the session, its
  // settings naming a custom URL on a loopback server that serves the file
  // `picture`: the run's exit status and output.
  std::pair<int, std::string> runAgent(const std::string& picture);

 private:
  std::string folder_, display_, home_;
  std::map<std::string, std::string> variables_;
  std::vector<std::unique_ptr<GroupProcess>> programs_;  // the buses first
  std::string busAddress_, failure_;
};

// A whole run of the agent in `session` (RealSession::runAgent) with a
// picture of the one colour 0xRRGGBB, made in `folder`: empty when the run
// succeeded, the last monitor (DUMMY1) shows the colour within
// scaledWait(15 s) and the
// first (DUMMY0) kept what it showed; else what went wrong.
std::string agentRunPaintsTheLastMonitor(RealSession& session, const std::string& folder,
                                         uint32_t rgb);

// A whole run of the built agent (MUREVAL_AGENT) with `environment`, in
// `home`, its settings in `configHome`/mureval naming a custom URL on a
// loopback server that serves the file `picture`; its logs in `folder`. The
// run's exit status and output.
std::pair<int, std::string> runAgentServing(const std::string& picture,
                                            const std::string& folder,
                                            const std::vector<std::string>& environment,
                                            const std::string& home,
                                            const std::string& configHome);

// Empty when `run` (status and output) is the refusal of a picture that
// does not decode: status 1, the desktop step's error entry, no success.
std::string refusedRunOfText(const std::pair<int, std::string>& run);

// A whole run of the agent in `session` whose "picture" is a line of text:
// empty when it was refused (refusedRunOfText) and neither monitor (DUMMY0,
// DUMMY1) changed within 3 s after; else what went wrong.
std::string agentRunOfTextChangesNothing(RealSession& session, const std::string& folder);

// Copies the JPEG file `jpegPath` to `outPath` with an EXIF Orientation tag
// of `orientation` added after its start marker; false when that failed.
bool writeWithOrientation(const std::string& jpegPath, const std::string& outPath,
                          int orientation);

// Calls a method on the bus at `address` with GVariant text `arguments`
// ("('x',)", "()" ...). The reply's only string when it is one, else the
// reply as GVariant text; nullopt on a D-Bus error (its text in `error`).
std::optional<std::string> callBus(const std::string& address, const std::string& service,
                                   const std::string& path, const std::string& interface,
                                   const std::string& method, const std::string& arguments,
                                   std::string* error = nullptr);

// A 2000x1000 PNG in vertical bands: magenta, red, green over blue, yellow,
// cyan. Filled and cropped on a 1920x1080 monitor it is scaled by 1.08 and
// loses 120 screen pixels at each side, so the magenta and cyan edges never
// show; a fit shows bars, a stretch shows the edges, an uncentred crop moves
// the band borders.
bool writeBandsPicture(const std::string& path);

// A spot of a monitor and the colour it must show.
struct Spot {
  const char* what;
  Area area;
  uint32_t rgb;
};
// Where a 1920x1080 monitor with its corner at (x, y) shows which colour
// when it holds the bands picture filled and cropped.
std::vector<Spot> bandsSpots(int x, int y);
// The colour of each spot, in order; a spot that cannot be read is black.
std::vector<Colour> measure(const std::string& display, const std::vector<Spot>& spots);
// Waits until every spot shows its colour; an empty text then, else a list
// of the spots that did not with what they showed.
std::string waitForSpots(const std::string& display, const std::vector<Spot>& spots,
                         std::chrono::milliseconds timeout, double* seconds = nullptr);
// Whether `now` is `before`, spot by spot (within a small tolerance).
std::string unchanged(const std::vector<Colour>& before, const std::vector<Colour>& now);

// The folder of this file's fixtures (configs) in the source tree.
std::string realFixturesDir();

}  // namespace desktop_test

}  // namespace mureval
