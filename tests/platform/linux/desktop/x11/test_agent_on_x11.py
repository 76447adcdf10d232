"""The built agent on a plain X server with two monitors: the last monitor
gets the downloaded picture, covering it; the first keeps the picture that
another setter left there. Uses the agent runner of tests/support."""

import os
import socket
import struct
import subprocess
import threading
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


if __name__ == "__main__":
    unittest.main()
