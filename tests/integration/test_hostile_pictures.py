"""Hostile pictures through the built agent on plain X11: each ends in bounded
time within the memory budget, with the desktop step's error entry, or, where
the file is a fair picture, with that picture on the screen."""

import os
import re
import subprocess
import time
import unittest

import agent_runner
import hostile_pictures as pictures
from agent_runner import DesktopTestCase, Run
from loopback_server import Route

BUDGET_MIB = 512
# Sanitizers add shadow memory and quarantine; there only the outcome is checked.
SANITIZED = "ASAN_OPTIONS" in os.environ
SECONDS = 20 if SANITIZED else 10
BLACK, WHITE, RED, GREEN = (0, 0, 0), (255, 255, 255), (220, 20, 30), (20, 200, 40)


class HostilePicturesTest(DesktopTestCase):
    def run_measured(self, body):
        """Serves `body` as the custom picture and runs the agent on the Xvfb.
        Returns (run, peak resident MiB, seconds)."""
        self.server.set_routes({"/picture": Route(body=body)})
        self.write_settings(WallpaperSource="Other ...",
                            WallpaperSourceCustomURL=self.server.url("/picture"))
        # Measured by time(1): a child forked from this Python would start
        # with the test's own resident memory as its peak.
        report = os.path.join(self.home, "time.txt")
        started = time.time()
        done = subprocess.run(["/usr/bin/time", "-f", "%M %e", "-o", report, agent_runner.AGENT],
                              env=self.desktop_env(), cwd=self.home, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        run = Run(done.returncode, done.stdout, done.stderr, started, time.time())
        with open(report) as f:
            kib, seconds = f.read().split()[-2:]
        return run, int(kib) / 1024, float(seconds)

    def stored_path(self):
        names = os.listdir(self.downloads)
        self.assertEqual(len(names), 1, names)
        return os.path.join(self.downloads, names[0])

    def check_bounded(self, name, peak, seconds):
        print("\n%s: peak %.0f MiB, %.2f s" % (name, peak, seconds), end=" ", flush=True)
        if not SANITIZED:
            self.assertLess(peak, BUDGET_MIB)
        self.assertLess(seconds, SECONDS)

    def test_refused_pictures_end_with_the_desktop_error(self):
        kCases = {
            "text chunk claiming 2 GiB": pictures.png_text_claiming_2_gib,
            "tiff strip of 4.2 GB": pictures.tiff_one_huge_strip,
            "jpeg scan repeated 600 times": pictures.jpeg_last_scan_repeated,
            "jpeg of 64 consistent scans": pictures.jpeg_one_coefficient_per_scan,
            "progressive cmyk jpeg claiming 10000x10000":
                lambda: pictures.jpeg_claiming(10000, 10000, 4, True, 1000),
            "jpeg cut to a third plus its end marker": pictures.jpeg_cut_to_a_third,
            "jpeg of 440 bytes claiming 10000x10000":
                lambda: pictures.jpeg_claiming(10000, 10000, 1, False, 300),
            "gif frame outside its screen": pictures.gif_frame_outside_screen,
        }
        for name, make in kCases.items():
            with self.subTest(name):
                self.setUp()  # a fresh home for each case
                run, peak, seconds = self.run_measured(make())
                self.check_bounded(name, peak, seconds)
                self.assertEqual(run.status, 1, run.stderr)
                # Refused before the store: the entry names the path the file
                # would have had, and nothing is written.
                self.assertFalse(os.path.exists(self.downloads) and os.listdir(self.downloads))
                self.assertEqual(run.stdout, b"")
                self.assertRegex(run.stderr.decode(),
                                 r"^\n\[[^]]+\] Error setting wallpaper \(Other \.\.\.\) to "
                                 + re.escape(self.downloads)
                                 + r"/custom_image\d{8}_\d{6}(\.(png|jpg|gif|tiff))?\n$")

    def test_fair_pictures_at_the_limits_are_painted(self):
        # A 32767-pixel-wide picture covers the 1280x720 screen with the middle
        # of its width: red on the left, green on the right.
        kCases = [
            ("32767x1200 png", pictures.png_wide_halves,
             [(5, 360, RED), (630, 10, RED), (650, 700, GREEN), (1275, 360, GREEN)]),
            ("one white pixel framed in a 10000x10000 gif screen",
             pictures.gif_huge_screen_one_pixel, [(0, 0, WHITE), (1279, 719, WHITE)]),
            ("interlaced 1-bit png of 10000x10000", pictures.png_interlaced_1bit,
             [(0, 0, BLACK), (640, 360, BLACK)]),
            # Only the first Exif block is read, so 320 MiB of further ones
            # cost no memory, and its orientation is the one followed.
            ("jpeg with 5000 APP1 segments after its Exif", pictures.jpeg_turned_with_app1_flood,
             [(100, 100, GREEN), (100, 620, GREEN), (1180, 100, RED), (1180, 620, RED)]),
        ]
        for name, make, spots in kCases:
            with self.subTest(name):
                self.setUp()
                # Another colour first, so that a picture never drawn shows.
                self.xvfb_fill()
                run, peak, seconds = self.run_measured(make())
                self.check_bounded(name, peak, seconds)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertConsole(run, stdout=["Downloaded and updated wallpaper (Other ...): %s"
                                                % self.stored_path()])
                # JPEG's own loss moves a colour by a few steps; the others are exact.
                tolerance = 8 if name.startswith("jpeg") else 0
                for x, y, want in spots:
                    seen = self.xvfb.root_pixel(x, y)
                    self.assertTrue(all(abs(a - b) <= tolerance for a, b in zip(seen, want)),
                                    "at %d,%d: %r, want %r" % (x, y, seen, want))

    def xvfb_fill(self):
        subprocess.run(["hsetroot", "-solid", "#3050a0"], env={"DISPLAY": self.xvfb.display},
                       check=True, capture_output=True, timeout=20)


if __name__ == "__main__":
    unittest.main()
