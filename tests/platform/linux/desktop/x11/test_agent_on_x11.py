"""The built agent on a plain X server with two monitors: the last monitor
gets the downloaded picture, covering it; the first keeps the picture that
another setter left there. Uses the agent runner of tests/support."""

import os
import re
import socket
import struct
import subprocess
import threading
import time
import unittest
import zlib

import agent_runner
from loopback_server import Route

MAGENTA, RED, GREEN, BLUE = (255, 0, 255), (220, 20, 30), (20, 200, 40), (30, 60, 230)
YELLOW, CYAN, ORANGE = (240, 220, 20), (0, 255, 255), (250, 150, 10)


def bands_png():
    """2000x1000 in vertical bands: magenta, red, green over blue, yellow, cyan."""
    def row(top):
        pixels = (bytes(MAGENTA) * 100 + bytes(RED) * 300 + bytes(GREEN if top else BLUE) * 1200
                  + bytes(YELLOW) * 300 + bytes(CYAN) * 100)
        return b"\x00" + pixels

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = row(True) * 500 + row(False) * 500
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", 2000, 1000, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def png(width, height, row):
    """A PNG of `height` rows, each the bytes of `row` (RGB)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = (b"\x00" + row) * height
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def cut_only_png():
    """2320x1080, red then blue: it covers a 1920x1080 monitor with a cut
    alone, no scaling, so its rows could go to the server as they decode."""
    return png(2320, 1080, bytes(RED) * 1160 + bytes(BLUE) * 1160)


def root_pixels(display, points):
    """(r, g, b) of each point of the root window, from one xwd dump."""
    dump = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          check=True, capture_output=True, timeout=30).stdout
    fields = struct.unpack(">25I", dump[:100])
    header, order, bits, line = fields[0], fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    out = []
    for x, y in points:
        at = header + 12 * ncolors + y * line + x * bits // 8
        pixel = int.from_bytes(dump[at:at + bits // 8], "little" if order == 0 else "big")
        out.append(tuple((pixel & m) >> ((m & -m).bit_length() - 1) for m in masks))
    return out


class AgentOnTwoMonitorsTest(agent_runner.AgentTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.xvfb = agent_runner.Xvfb("3840x1080x24")
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": cls.xvfb.display}
        for monitor in (["*LEFT", "1920/508x1080/286+0+0", "screen"],
                        ["RIGHT", "1920/508x1080/286+1920+0", "none"]):
            subprocess.run(["xrandr", "--setmonitor", *monitor], env=env, check=True)
        # Another program's picture over the whole root, left retained.
        subprocess.run(["hsetroot", "-solid", "#fa960a"], env=env, check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.close()
        super().tearDownClass()

    def test_the_last_monitor_gets_the_picture_and_the_first_keeps_its_own(self):
        self.server.set_routes({"/bands.png": Route(body=bands_png())})
        self.write_settings(WallpaperSource="Other ...",
                            WallpaperSourceCustomURL=self.server.url("/bands.png"))
        # No desktop named: a bare DISPLAY means the root window.
        run = self.run_agent(env=self.agent_env(DISPLAY=self.xvfb.display))
        self.assertEqual(run.status, 0, run.stderr)
        path = self.assertStoredImage(r"custom_image(\d{8}_\d{6})\.png", bands_png(), run)
        self.assertConsole(run, stdout=["Downloaded and updated wallpaper (Other ...): %s" % path])

        # Covering 1920x1080 scales by 1.08 and cuts the magenta and cyan edges.
        right = [(2, 540, RED), (1917, 540, YELLOW), (960, 2, GREEN), (960, 1077, BLUE),
                 (300, 300, RED), (325, 300, GREEN), (1595, 800, BLUE), (1620, 800, YELLOW)]
        left = [(0, 0, ORANGE), (960, 540, ORANGE), (1919, 1079, ORANGE)]
        points = [(1920 + x, y, c) for x, y, c in right] + left
        seen = root_pixels(self.xvfb.display, [(x, y) for x, y, _ in points])
        for (x, y, want), got in zip(points, seen):
            self.assertEqual(got, want, "pixel at %d,%d" % (x, y))


# Requests that create, map, draw or change anything the server shows or keeps.
# (CreateGC is left out: Xlib makes each connection's default GC when it opens.)
CHANGING_REQUESTS = {
    "CreateWindow", "MapWindow", "MapSubwindows", "ConfigureWindow", "ChangeWindowAttributes",
    "DestroyWindow", "CreatePixmap", "FreePixmap", "PutImage", "CopyArea",
    "PolyFillRectangle", "ClearArea", "ChangeProperty", "DeleteProperty", "KillClient",
    "SetCloseDownMode"}
REQUEST_LINE = re.compile(r"^(\d+)\.(\d{3}) \d+:<:[0-9a-f]+:\s*\d+: (?:[\w-]+-)?Request\([\d,]+\): (\w+)")


class TracedDisplay:
    """xtrace between the agent and `display`: a display of its own whose every
    request is logged with its time (ms)."""

    def __init__(self, display, folder):
        self.log = os.path.join(folder, "xtrace.log")
        for number in range(5200 + os.getpid() % 300, 5600):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number):
                break
        self.display = ":%d" % number
        self._proc = subprocess.Popen(
            ["xtrace", "-n", "-k", "--timestamps", "-d", display, "-D", self.display,
             "-o", self.log], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % number):
            if time.monotonic() > deadline or self._proc.poll() is not None:
                raise RuntimeError("xtrace did not offer " + self.display)
            time.sleep(0.02)

    def requests(self):
        """(milliseconds since the epoch, request name) of every request so far."""
        found = []
        with open(self.log, errors="replace") as f:
            for line in f:
                match = REQUEST_LINE.match(line)
                if match:
                    found.append((int(match.group(1)) * 1000 + int(match.group(2)),
                                  match.group(3)))
        return found

    def close(self):
        if self._proc.poll() is None:
            self._proc.kill()
        self._proc.wait()


class AgentRequestLogTest(agent_runner.AgentTestCase):
    """What the agent asks of a two-monitor X server with no root picture
    (where the root's own background is read through a probe window): nothing
    that creates, maps or draws before the file is linked, and nothing at all
    when the write fails."""

    def setUp(self):
        super().setUp()
        self.xvfb = agent_runner.Xvfb("3840x1080x24")
        self.addCleanup(self.xvfb.close)
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.xvfb.display}
        for monitor in (["*LEFT", "1920/508x1080/286+0+0", "screen"],
                        ["RIGHT", "1920/508x1080/286+1920+0", "none"]):
            subprocess.run(["xrandr", "--setmonitor", *monitor], env=env, check=True,
                           capture_output=True)
        self.traced = TracedDisplay(self.xvfb.display, self.home)
        self.addCleanup(self.traced.close)
        self.server.set_routes({"/cut.png": Route(body=cut_only_png())})

    def test_nothing_is_created_or_drawn_before_the_file_is_linked(self):
        self.write_settings(WallpaperSource="Other ...",
                            WallpaperSourceCustomURL=self.server.url("/cut.png"))
        run = self.run_agent(env=self.agent_env(DISPLAY=self.traced.display))
        self.assertEqual(run.status, 0, run.stderr)
        path = self.assertStoredImage(r"custom_image(\d{8}_\d{6})\.png", cut_only_png(), run)
        # Linking the unnamed file sets its change time.
        linked_ms = os.stat(path).st_ctime_ns // 1_000_000
        requests = self.traced.requests()
        changing = [(ms, name) for ms, name in requests if name in CHANGING_REQUESTS]
        early = [(ms - linked_ms, name) for ms, name in changing if ms < linked_ms]
        self.assertEqual(early, [], "ms before the link, request")
        self.assertIn("CreateWindow", [name for _, name in changing], "no probe window")
        self.assertIn("ChangeProperty", [name for _, name in changing])
        self.assertEqual(root_pixels(self.xvfb.display, [(1925, 540), (3835, 540)]), [RED, BLUE])
        # The helper did its reading before: the layout was asked for.
        self.assertTrue(any(ms < linked_ms for ms, _ in requests))

    def test_a_failed_write_asks_nothing_that_changes_the_server(self):
        # A plain file where the downloads folder should be: the write fails.
        os.makedirs(os.path.dirname(self.downloads), exist_ok=True)
        with open(self.downloads, "w") as f:
            f.write("in the way")
        self.write_settings(WallpaperSource="Other ...",
                            WallpaperSourceCustomURL=self.server.url("/cut.png"))
        run = self.run_agent(env=self.agent_env(DISPLAY=self.traced.display))
        self.assertEqual(run.status, 1, run.stderr)
        self.assertIn(b"Error writing image file", run.stderr)
        requests = self.traced.requests()
        self.assertTrue(requests, "the agent never talked to the server")
        self.assertEqual([name for _, name in requests if name in CHANGING_REQUESTS], [])


class SilentXServer:
    """A display whose socket (the abstract one Xlib tries first) accepts
    connections and never answers them."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for number in range(4600 + os.getpid() % 300, 5000):
            try:
                self.listener.bind("\0/tmp/.X11-unix/X%d" % number)
            except OSError:
                continue
            if not os.path.exists("/tmp/.X11-unix/X%d" % number):
                break
        self.display = ":%d" % number
        self.listener.listen(8)
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)  # read nothing, answer nothing

    def close(self):
        self.listener.close()
        for connection in self.held:
            connection.close()


class AgentOnASilentXServerTest(agent_runner.AgentTestCase):
    def test_the_run_ends_with_the_error_entry_instead_of_hanging(self):
        silent = SilentXServer()
        self.addCleanup(silent.close)
        self.server.set_routes({"/bands.png": Route(body=bands_png())})
        self.write_settings(WallpaperSource="Other ...",
                            WallpaperSourceCustomURL=self.server.url("/bands.png"))
        run = self.run_agent(env=self.agent_env(DISPLAY=silent.display), timeout=60)
        self.assertEqual(run.status, 1, run.stderr)
        path = self.assertStoredImage(r"custom_image(\d{8}_\d{6})\.png", bands_png(), run)
        self.assertConsole(run, stderr=["Error setting wallpaper (Other ...) to %s" % path])
        # A few setup waits of 3 s each, not an endless one.
        self.assertLess(run.seconds, 20)
        self.assertTrue(silent.held, "the agent never connected to the silent display")

    def test_a_broken_download_ends_at_once_while_the_display_is_still_asked(self):
        # The body starts and trickles for 0.4 s, so the desktop step's helper
        # is at the display, which would keep it 3 s, when the connection is reset.
        silent = SilentXServer()
        self.addCleanup(silent.close)
        self.server.set_routes(
            {"/bands.png": Route(body=bands_png(), reset=20000, drip=(5000, 0.1))})
        self.write_settings(WallpaperSource="Other ...", RetryCount=0,
                            WallpaperSourceCustomURL=self.server.url("/bands.png"))
        run = self.run_agent(env=self.agent_env(DISPLAY=silent.display), timeout=60)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertConsole(run)
        self.assertFalse(os.path.exists(self.downloads))
        self.assertTrue(silent.held, "the helper never went to the display")
        # The trickle, and no more than a moment after the break.
        self.assertLess(run.seconds, 0.4 + 0.5)


if __name__ == "__main__":
    unittest.main()
