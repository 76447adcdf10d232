"""The run's last step on real desktop backends: GSettings (keyfile backend)
and plain X11 with two monitors, where only the last one gets the picture."""

import os
import subprocess
import unittest

import images
from agent_runner import AgentTestCase, Xvfb
from loopback_server import Route

PINK, TEAL = (240, 80, 160), (0, 128, 128)


class DesktopRunMixin:
    def serve_custom(self, body, folder=None):
        self.server.set_routes({"/walls/today": Route(body=body)})
        values = {"WallpaperSource": "Other ...",
                  "WallpaperSourceCustomURL": self.server.url("/walls/today")}
        if folder:
            values["DownloadsDirectory"] = folder
        self.write_settings(**values)


class GnomeTest(DesktopRunMixin, AgentTestCase):
    def gsettings(self, env, key):
        return subprocess.run(["gsettings", "get", "org.gnome.desktop.background", key],
                              env=env, check=True, capture_output=True, timeout=20
                              ).stdout.decode().strip()

    def test_picture_uri_dark_variant_and_zoom_are_written(self):
        env = self.agent_env(MUREVAL_DESKTOP="gnome", GSETTINGS_BACKEND="keyfile")
        folder = os.path.join(self.home, "My Walls")
        body = images.png(8, 8, PINK)
        self.serve_custom(body, folder)
        run = self.run_agent(env=env)
        self.assertEqual(run.status, 0, run.stderr)
        path = self.assertStoredImage(r"custom_image(\d{8}_\d{6})\.png", body, run, folder)
        self.assertConsole(run, stdout=["Downloaded and updated wallpaper (Other ...): %s" % path])
        uri = "'file://%s'" % path.replace(" ", "%20")
        self.assertEqual(self.gsettings(env, "picture-uri"), uri)
        self.assertEqual(self.gsettings(env, "picture-uri-dark"), uri)
        self.assertEqual(self.gsettings(env, "picture-options"), "'zoom'")


class TwoMonitorTest(DesktopRunMixin, AgentTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.xvfb = Xvfb("3840x1080x24")
            display = ["-display", cls.xvfb.display]
            for monitor in (["*LEFT", "1920/508x1080/286+0+0", "screen"],
                            ["RIGHT", "1920/508x1080/286+1920+0", "none"]):
                subprocess.run(["xrandr", *display, "--setmonitor", *monitor],
                               check=True, capture_output=True, timeout=20)
        except Exception:
            if hasattr(cls, "xvfb"):
                cls.xvfb.close()
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.close()
        super().tearDownClass()

    def test_only_the_last_monitor_gets_the_picture(self):
        # A root pixmap painted by another program: the first monitor keeps it.
        subprocess.run(["hsetroot", "-solid", "#102030"], env={"DISPLAY": self.xvfb.display},
                       check=True, capture_output=True, timeout=20)
        body = images.jpeg(16, 9, TEAL)
        self.serve_custom(body)
        run = self.run_agent(env=self.agent_env(DISPLAY=self.xvfb.display, MUREVAL_DESKTOP="x11"))
        self.assertEqual(run.status, 0, run.stderr)
        path = self.assertStoredImage(r"custom_image(\d{8}_\d{6})\.jpg", body, run)
        self.assertConsole(run, stdout=["Downloaded and updated wallpaper (Other ...): %s" % path])
        for x, y in ((0, 0), (1919, 1079), (960, 540)):
            self.assertEqual(self.xvfb.root_pixel(x, y), (0x10, 0x20, 0x30))
        for x, y in ((1920, 0), (3839, 1079), (2880, 540)):
            pixel = self.xvfb.root_pixel(x, y)
            self.assertTrue(all(abs(a - b) <= 12 for a, b in zip(pixel, TEAL)),
                            "pixel %r at %d,%d" % (pixel, x, y))


if __name__ == "__main__":
    unittest.main()
