"""The desktop step on the real GNOME-family desktops with two monitors: only
the last monitor changes, the first keeps what it showed. gnome-shell --x11
(where the shell still has an X11 session), caja (MATE) and csd-background
(Cinnamon) share one Xorg with two dummy outputs; a headless Wayland
gnome-shell gives the layout through Mutter's GetCurrentState and its pixels
through the shell's screenshot. Each check reads the pixels the desktop
shows. One run in each sequence is a whole run of the built agent, its
picture from a loopback server."""

import glob
import math
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "support"))

import PIL.ImageChops  # noqa: E402
import real_desktops  # noqa: E402
from loopback_server import LoopbackServer, Route  # noqa: E402
from real_desktops import near, png  # noqa: E402

DRIVER = os.environ.get("MUREVAL_SET_DESKTOP", "")
AGENT = os.environ.get("MUREVAL_AGENT", "")
RED, GREEN, BLUE = (200, 30, 30), (20, 200, 40), (30, 60, 230)
YELLOW, CYAN, PURPLE = (240, 220, 20), (0, 200, 220), (120, 40, 160)
SESSION = None
PICTURES = None


def missing(*programs):
    return [p for p in programs if shutil.which(p) is None]


# A missing program or server fails the tests: the test package list installs
# them all, so a skip would only hide a broken set-up.
def setUpModule():
    global SESSION, PICTURES
    if not DRIVER or not AGENT or missing("Xorg", "dbus-daemon", "xwd", "xrandr", "gsettings"):
        raise RuntimeError("needs Xorg (dummy driver), dbus-daemon, xwd, xrandr, gsettings")
    PICTURES = tempfile.mkdtemp(prefix="mureval-pictures-")
    pictures = {"red": (800, 600, lambda x, y: RED), "green": (600, 600, lambda x, y: GREEN),
                "blue": (640, 480, lambda x, y: BLUE), "purple": (640, 480, lambda x, y: PURPLE),
                # Smooth, and seamless when tiled; smaller than a monitor, so
                # that centred and scaled it leaves room for the fill.
                "waves": (600, 400, lambda x, y: (
                    int(128 + 100 * math.sin(2 * math.pi * x / 100)),
                    int(128 + 100 * math.sin(2 * math.pi * y / 80)), 60)),
                # 3000x1000 filling 1920x1080: scaled by 1.08, 660 columns cut
                # from each side, so yellow meets cyan in the monitor's middle.
                "halves": (300, 100, lambda x, y: YELLOW if x < 150 else CYAN)}
    for name, (w, h, colour) in pictures.items():
        with open(os.path.join(PICTURES, name + ".png"), "wb") as f:
            f.write(png(w, h, colour))
    try:
        SESSION = real_desktops.Session()
    except real_desktops.NoServer as error:
        raise RuntimeError(str(error))


def tearDownModule():
    if SESSION is not None:
        SESSION.close()
    if PICTURES is not None:
        shutil.rmtree(PICTURES, ignore_errors=True)


def picture(name):
    return os.path.join(PICTURES, name + ".png")


def shell_has_x11():
    """GNOME 49 dropped the X11 session: gnome-shell 50 knows no --x11."""
    shown = subprocess.run(["gnome-shell", "--help"], capture_output=True, text=True, timeout=30)
    return "--x11" in shown.stdout + shown.stderr


def two_monitors():
    SESSION.xrandr("--addmode", "DUMMY1", "1920x1080")
    SESSION.xrandr("--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                   "--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0")


class SpannedDesktopCase(unittest.TestCase):
    desktop = None     # XDG_CURRENT_DESKTOP
    schema = None
    picture_key = None
    uri = True         # the key holds a file URI, not a path
    top = 150          # rows from the top that a panel or notice may cover
    bottom = 1080

    def run_in_session(self, argv):
        return SESSION.run(argv, check=False, XDG_CURRENT_DESKTOP=self.desktop)

    def set_desktop(self, name):
        run = self.run_in_session([DRIVER, picture(name)])
        self.assertEqual(run.stdout.strip(), "ok", run.stdout + run.stderr)

    def agent_run(self, name):
        """A whole run of the agent: the picture downloaded from 127.0.0.1,
        stored in the downloads folder, set by the desktop step."""
        with open(picture(name), "rb") as f:
            server = LoopbackServer(routes={"/%s.png" % name: Route(body=f.read())})
        try:
            folder = os.path.join(SESSION.home, ".config", "mureval")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "com.mureval.plist"), "wb") as f:
                plistlib.dump({"WallpaperSource": "Other ...", "RetryCount": 0,
                               "WallpaperSourceCustomURL": server.url("/%s.png" % name)}, f)
            run = self.run_in_session([AGENT])
        finally:
            server.close()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("Downloaded and updated wallpaper (Other ...): " +
                      os.path.join(SESSION.home, "Pictures", "Mureval", "custom_image"),
                      run.stdout)

    def shown(self):
        value = SESSION.gsettings("get", self.schema, self.picture_key).strip("'")
        return value[len("file://"):] if self.uri else value

    def composites(self):
        return glob.glob(os.path.join(SESSION.home, ".cache", "mureval", "spanned-*.jpg"))

    def probes(self, left, right):
        """Points in each monitor: `left` one colour; `right` one or (left half, right half)."""
        ys = (self.top + 20, (self.top + self.bottom) // 2, self.bottom - 20)
        points = [(x, y, left) for x in (40, 960, 1880) for y in ys]
        halves = right if isinstance(right, tuple) and len(right) == 2 and isinstance(
            right[0], tuple) else (right, right)
        points += [(x, y, halves[0]) for x in (1960, 2400, 2840) for y in ys]
        points += [(x, y, halves[1]) for x in (2920, 3360, 3800) for y in ys]
        return points

    def settled(self, box):
        return SESSION.settled(box)

    def wait_for_halves_on_the_last(self):
        SESSION.wait_pixels(self.probes(YELLOW, (YELLOW, CYAN))[9:])

    def start_with(self, name):
        """The desktop shows `name` zoomed on both monitors, as a user left it."""
        SESSION.gsettings("set", self.schema, "picture-options", "zoom")
        value = ("file://" if self.uri else "") + picture(name)
        SESSION.gsettings("set", self.schema, self.picture_key, value)
        SESSION.wait_pixels(self.probes(RED, RED), drawer=self.desktop)


    # What the first monitor shows may differ from the shell's own drawing by
    # the composite's JPEG coding and the scalers' rounding: a few levels,
    # most near sharp edges (measured at most 10).
    most_changed = 16

    def keeps_every_picture_option_once_drawn(self):
        """keeps_every_picture_option once the desktop program has drawn: caja
        and csd-background start without a wait and paint a while later, and a
        first shot taken before that compares the bare root window."""
        self.start_with("red")
        self.keeps_every_picture_option()

    def keeps_every_picture_option(self):
        """For each picture-options value, with a horizontal gradient for the
        colours, and for 'wallpaper' with a solid colour too (GNOME then
        draws its tiles otherwise): the first monitor looks the same after a
        run as before it."""
        schema = self.schema
        options = SESSION.gsettings("range", schema, "picture-options").split()[1:]
        shadings = SESSION.gsettings("range", schema, "color-shading-type").split()
        horizontal = [s for s in shadings if "horizontal" in s][0]
        solid = [s for s in shadings if "solid" in s][0]
        first = (0, self.top, 1920, self.bottom)
        cases = [(o.strip("'"), horizontal) for o in options] + [("wallpaper", solid)]
        for option, shading in cases:
            with self.subTest(option=option, shading=shading):
                for key, value in (("primary-color", "#ff00ff"), ("secondary-color", "#00c000"),
                                   ("color-shading-type", shading), ("picture-options", option),
                                   (self.picture_key, ("file://" if self.uri else "") +
                                    picture("waves"))):
                    SESSION.gsettings("set", schema, key, value)
                before = self.settled(first)
                self.set_desktop("halves")
                self.wait_for_halves_on_the_last()
                after = self.settled(first)
                channels = PIL.ImageChops.difference(before, after).split()
                largest = PIL.ImageChops.lighter(channels[0], PIL.ImageChops.lighter(*channels[1:]))
                counts = largest.histogram()
                changed = sum(counts[self.most_changed + 1:])
                self.assertEqual(changed, 0, "%d pixels changed by more than %d (at most %d), in %r" % (
                    changed, self.most_changed, max(v for v in range(256) if counts[v]),
                    largest.point(lambda v: 255 * (v > self.most_changed)).getbbox()))


class GnomeOnX11Test(SpannedDesktopCase):
    desktop, schema, picture_key = "GNOME", "org.gnome.desktop.background", "picture-uri"

    @classmethod
    def setUpClass(cls):
        if missing("gnome-shell"):
            raise RuntimeError("gnome-shell is not installed")
        if not shell_has_x11():
            raise unittest.SkipTest("this gnome-shell runs only on Wayland (GnomeOnWaylandTest)")
        cls.shell = SESSION.spawn("gnome-shell", ["gnome-shell", "--x11", "--replace",
                                                  "--sm-disable"],
                                  XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="x11")
        SESSION.wait_log("gnome-shell", "GNOME Shell started")
        # The shell opens its overview at start, and resets the outputs'
        # modes: both are set after it started.
        SESSION.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                     "--object-path", "/org/gnome/Shell", "--method",
                     "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive",
                     "<false>"], check=False)
        two_monitors()

    @classmethod
    def tearDownClass(cls):
        SESSION.stop(cls.shell)

    test_every_picture_option_keeps_the_first_monitor = (
        SpannedDesktopCase.keeps_every_picture_option)

    def test_only_the_last_monitor_changes(self):
        self.start_with("red")
        # First run: the second monitor gets the picture, filled and cropped.
        self.set_desktop("halves")
        SESSION.wait_pixels(self.probes(RED, (YELLOW, CYAN)))
        first = self.shown()
        self.assertEqual(self.composites(), [first])
        self.assertEqual(SESSION.gsettings("get", self.schema, "picture-uri-dark").strip("'"),
                         "file://" + first)
        self.assertEqual(SESSION.gsettings("get", self.schema, "picture-options"), "'spanned'")

        # Second run, by the agent itself: a new file; the first monitor still
        # red, the old composite gone.
        self.agent_run("green")
        SESSION.wait_pixels(self.probes(RED, GREEN))
        self.assertNotEqual(self.shown(), first)
        self.assertEqual(self.composites(), [self.shown()])

        # The second monitor off and on again: the desktop shows the same
        # composite as before, and the next run still keeps the first monitor.
        SESSION.xrandr("--output", "DUMMY1", "--off")
        SESSION.xrandr("--output", "DUMMY1", "--auto", "--right-of", "DUMMY0")
        SESSION.wait_pixels(self.probes(RED, GREEN))
        self.set_desktop("blue")
        SESSION.wait_pixels(self.probes(RED, BLUE))

        # A run with one monitor sets the picture itself, zoomed, as before.
        SESSION.xrandr("--output", "DUMMY1", "--off")
        self.set_desktop("purple")
        self.assertEqual(self.shown(), picture("purple"))
        self.assertEqual(SESSION.gsettings("get", self.schema, "picture-options"), "'zoom'")
        SESSION.wait_pixels([(x, y, PURPLE) for x in (40, 960, 1880) for y in (200, 1000)])
        self.assertEqual(self.composites(), [])

        # Back to two: the first monitor shows that picture, the last the new one.
        SESSION.xrandr("--output", "DUMMY1", "--auto", "--right-of", "DUMMY0")
        self.set_desktop("halves")
        SESSION.wait_pixels(self.probes(PURPLE, (YELLOW, CYAN)))


class GnomeOnWaylandTest(SpannedDesktopCase):
    """Headless Wayland gnome-shell: the layout comes from Mutter, the pixels
    from the shell's own screenshot."""
    desktop, schema, picture_key = "GNOME", "org.gnome.desktop.background", "picture-uri"
    mutter = ["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
              "--object-path", "/org/gnome/Mutter/DisplayConfig", "--method"]

    @classmethod
    def setUpClass(cls):
        if missing("gnome-shell", "gdbus"):
            raise RuntimeError("gnome-shell is not installed")
        try:
            import PIL.Image  # noqa: F401
        except ImportError:
            raise RuntimeError("python3-pil is not installed")
        cls.wayland = "wl-mureval-%d" % os.getpid()
        cls.env = {"DISPLAY": "", "WAYLAND_DISPLAY": cls.wayland, "XDG_CURRENT_DESKTOP": "GNOME"}
        cls.shell = SESSION.spawn("gnome-shell-wayland", [
            "env", "-u", "DISPLAY", "gnome-shell", "--headless", "--no-x11",
            "--wayland-display=" + cls.wayland, "--virtual-monitor", "1920x1080",
            "--virtual-monitor", "1280x1024"], XDG_CURRENT_DESKTOP="GNOME")
        SESSION.wait_log("gnome-shell-wayland", "GNOME Shell started")
        SESSION.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                     "--object-path", "/org/gnome/Shell", "--method",
                     "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive",
                     "<false>"], check=False)

    @classmethod
    def tearDownClass(cls):
        SESSION.stop(cls.shell)

    def run_in_session(self, argv):
        return SESSION.run(["env", "-u", "DISPLAY", *argv], check=False,
                           WAYLAND_DISPLAY=self.wayland, XDG_CURRENT_DESKTOP="GNOME")

    def screenshot(self):
        import PIL.Image
        out = os.path.join(SESSION.state, "wayland-shot.png")
        SESSION.run(["/usr/bin/python3",
                     os.path.join(real_desktops.HERE, "wayland_screenshot.py"), out])
        with PIL.Image.open(out) as shot:
            return shot.convert("RGB")

    def settled(self, box, floor=30):
        """The pixels in box once two screenshots a second apart agree."""
        last = self.screenshot().crop(box)
        deadline = time.monotonic() + SESSION.limit(floor)
        while time.monotonic() < deadline:
            time.sleep(1)
            now = self.screenshot().crop(box)
            if PIL.ImageChops.difference(last, now).getbbox() is None:
                return now
            last = now
        raise AssertionError("the screen kept changing in %r" % (box,))

    # Meta-1, 1280x1024 at (1920, 0): 3000x1000 covering it is cut by 896 on
    # each side, yellow meeting cyan in its middle.
    def wait_for_halves_on_the_last(self):
        self.wait_screenshot([(x, y, c) for y in (40, 500, 1000)
                              for x, c in ((1940, YELLOW), (2540, YELLOW),
                                           (2580, CYAN), (3180, CYAN))])

    def wait_screenshot(self, probes, floor=30):
        deadline = time.monotonic() + SESSION.limit(floor)
        while True:
            rgb = self.screenshot()
            wrong = [(x, y, want, rgb.getpixel((x, y))) for x, y, want in probes
                     if not near(rgb.getpixel((x, y)), want, 8)]
            if not wrong:
                return
            if time.monotonic() > deadline:
                raise AssertionError("pixels never matched (x, y, want, got): %r" % wrong[:6])
            time.sleep(0.3)

    test_every_picture_option_keeps_the_first_monitor = (
        SpannedDesktopCase.keeps_every_picture_option)

    def test_layout_from_mutter(self):
        SESSION.gsettings("set", self.schema, "picture-options", "zoom")
        SESSION.gsettings("set", self.schema, "picture-uri", "file://" + picture("red"))
        # Meta-0 1920x1080 at (0, 0), primary; Meta-1 1280x1024 at (1920, 0),
        # the target. 3000x1000 covering 1280x1024 is cut by 896 on each side.
        left = [(x, y, RED) for x in (40, 960, 1880) for y in (200, 600, 1040)]
        self.set_desktop("halves")
        self.wait_screenshot(left + [(x, y, c) for y in (40, 500, 1000)
                                     for x, c in ((1940, YELLOW), (2540, YELLOW),
                                                  (2580, CYAN), (3180, CYAN))])
        from PIL import Image
        with Image.open(self.shown()) as composite:
            self.assertEqual(composite.size, (3200, 1080))

        # The primary monitor moved right, the other one left and down: each
        # monitor is drawn again from its own picture.
        serial = SESSION.run(self.mutter + ["org.gnome.Mutter.DisplayConfig.GetCurrentState"]
                             ).stdout.split(",")[0].split()[-1]
        SESSION.run(self.mutter + [
            "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial, "1",
            "[(0, 200, 1.0, 0, false, [('Meta-1', '1280x1024@60.000', @a{sv} {})]), "
            "(1280, 0, 1.0, 0, true, [('Meta-0', '1920x1080@60.000', @a{sv} {})])]",
            "@a{sv} {}"])
        self.set_desktop("green")
        with Image.open(self.shown()) as composite:
            self.assertEqual(composite.size, (3200, 1224))
        kept = [(x, y, RED) for x in (1320, 2240, 3160) for y in (200, 1040)]
        self.wait_screenshot(kept + [(x, y, GREEN) for x in (40, 1240) for y in (240, 1180)])

        # A whole run of the agent: the last monitor again, the first kept.
        self.agent_run("blue")
        self.wait_screenshot(kept + [(x, y, BLUE) for x in (40, 1240) for y in (240, 1180)])


class MateTest(SpannedDesktopCase):
    desktop, schema, picture_key, uri = "MATE", "org.mate.background", "picture-filename", False
    top = 20

    @classmethod
    def setUpClass(cls):
        if missing("caja"):
            raise RuntimeError("caja is not installed")
        for key in ("computer-icon-visible", "home-icon-visible", "trash-icon-visible",
                    "volumes-visible", "network-icon-visible"):
            SESSION.gsettings("set", "org.mate.caja.desktop", key, "false")
        # MATE fades from one picture to the next; the checks wait for the end.
        SESSION.gsettings("set", "org.mate.background", "background-fade", "false")
        two_monitors()
        cls.caja = SESSION.spawn("caja", ["caja", "-n", "--force-desktop"],
                                 XDG_CURRENT_DESKTOP="MATE")

    @classmethod
    def tearDownClass(cls):
        SESSION.stop(cls.caja)

    test_every_picture_option_keeps_the_first_monitor = (
        SpannedDesktopCase.keeps_every_picture_option_once_drawn)

    def test_only_the_last_monitor_changes(self):
        two_monitors()
        self.start_with("red")
        self.set_desktop("halves")
        SESSION.wait_pixels(self.probes(RED, (YELLOW, CYAN)))
        first = self.shown()
        self.assertEqual(self.composites(), [first])
        self.assertEqual(SESSION.gsettings("get", self.schema, "picture-options"), "'spanned'")
        self.agent_run("green")
        SESSION.wait_pixels(self.probes(RED, GREEN))
        self.assertEqual(self.composites(), [self.shown()])
        self.assertNotEqual(self.shown(), first)


class CinnamonTest(SpannedDesktopCase):
    desktop, schema, picture_key = ("X-Cinnamon", "org.cinnamon.desktop.background",
                                    "picture-uri")
    top, bottom = 20, 1000  # cinnamon's panel lies along the bottom of the first monitor

    @classmethod
    def setUpClass(cls):
        if missing("csd-background"):
            raise RuntimeError("csd-background (cinnamon-settings-daemon) is not installed")
        # csd-background paints the root window once a session manager says
        # the session runs.
        cls.manager = SESSION.spawn("session-manager", [
            "/usr/bin/python3", os.path.join(real_desktops.HERE, "fake_session_manager.py")])
        SESSION.wait_log("session-manager", "owned")
        # Cinnamon 6.4's window manager refuses to start without a session type.
        cls.shell = SESSION.spawn("cinnamon", ["cinnamon", "--replace", "--sm-disable"],
                                  XDG_CURRENT_DESKTOP="X-Cinnamon", XDG_SESSION_TYPE="x11")
        SESSION.wait_log("cinnamon", "Cinnamon started")
        two_monitors()
        cls.daemon = SESSION.spawn("csd-background", ["csd-background"],
                                   XDG_CURRENT_DESKTOP="X-Cinnamon")

    @classmethod
    def tearDownClass(cls):
        SESSION.stop(cls.daemon)
        SESSION.stop(cls.shell)
        SESSION.stop(cls.manager)

    test_only_the_last_monitor_changes = MateTest.test_only_the_last_monitor_changes
    test_every_picture_option_keeps_the_first_monitor = (
        SpannedDesktopCase.keeps_every_picture_option_once_drawn)


if __name__ == "__main__":
    unittest.main()
