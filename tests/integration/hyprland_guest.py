"""The guest half of test_hyprland, run inside its virtual machine: the real
Hyprland on the machine's virtual GPU with two outputs, Virtual-2 placed
left of Virtual-1 by the user's configuration, so by position Virtual-1 is
the last screen although Hyprland lists it first. No hyprpaper runs, so the
agent shows the picture with a swaybg of its own. Two runs with two
pictures; after each, the host reads both outputs' pixels from the virtual
GPU (asked for on the serial console): the last output shows the picture,
the other keeps what Hyprland drew there."""

import fcntl
import os
import signal
import socket
import struct
import subprocess
import termios
import time
import unittest

import images
from agent_runner import AgentTestCase
from loopback_server import Route

PINK, TEAL = (240, 80, 160), (0, 128, 128)
# The outputs by the virtual GPU's head that shows them.
HEADS = ("Virtual-1", "Virtual-2")
CONFIG = """
hl.monitor({ output = "Virtual-2", mode = "1024x768", position = "0x0", scale = 1 })
hl.monitor({ output = "Virtual-1", mode = "1024x768", position = "1024x0", scale = 1 })
hl.config({ misc = { disable_hyprland_logo = true, disable_splash_rendering = true } })
"""


def bring_up_loopback():
    """lo is down in a machine that no init system set up."""
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


class Console:
    """Questions to the host on the serial line, one line each way."""

    def __init__(self):
        self.fd = os.open("/dev/ttyS0", os.O_RDWR | os.O_NOCTTY)
        mode = termios.tcgetattr(self.fd)
        mode[3] &= ~(termios.ECHO | termios.ICANON)  # no echo, byte by byte
        termios.tcsetattr(self.fd, termios.TCSANOW, mode)

    def ask(self, question):
        os.write(self.fd, ("\nmureval-vm: %s\n" % question).encode())
        line = b""
        while not line.endswith(b"\n"):
            line += os.read(self.fd, 1)
        return line.decode().strip()


class HyprlandTest(AgentTestCase):
    TIMEOUT = 120  # the machine emulates its processor

    @classmethod
    def setUpClass(cls):
        bring_up_loopback()
        super().setUpClass()
        cls.console = Console()
        root = cls._class_tmp.name
        # Short: Hyprland's socket paths add a long instance signature.
        cls.runtime = "/run/user/0"
        os.makedirs(cls.runtime, 0o700)
        user_home = os.path.join(root, "user")
        os.makedirs(os.path.join(user_home, ".config", "hypr"))
        with open(os.path.join(user_home, ".config", "hypr", "hyprland.lua"), "w") as f:
            f.write(CONFIG)
        cls.processes, cls.logs = [], {}
        session = {"PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "HOME": user_home,
                   "XDG_RUNTIME_DIR": cls.runtime, "LANG": "C.UTF-8"}
        cls.start("seatd", ["seatd", "-u", "root", "-g", "root"], session)
        # The machine's only user is root, which Hyprland refuses without this flag.
        cls.start("Hyprland", ["Hyprland", "--i-am-really-stupid"],
                  dict(session, LIBSEAT_BACKEND="seatd", AQ_DRM_DEVICES="/dev/dri/card0"))
        cls.signature = cls.wait_for(cls.find_signature, "Hyprland's request socket", "Hyprland")
        cls.display = cls.wait_for(cls.find_display, "Hyprland's Wayland socket", "Hyprland")

    @classmethod
    def find_signature(cls):
        folder = os.path.join(cls.runtime, "hypr")
        for name in os.listdir(folder) if os.path.isdir(folder) else ():
            if os.path.exists(os.path.join(folder, name, ".socket.sock")):
                return name
        return None

    @classmethod
    def find_display(cls):
        names = [n for n in os.listdir(cls.runtime)
                 if n.startswith("wayland-") and not n.endswith(".lock")]
        return names[0] if names else None

    @classmethod
    def start(cls, name, argv, env):
        log = open(os.path.join(cls._class_tmp.name, name + ".log"), "wb")
        cls.logs[name] = log.name
        with log:
            cls.processes.append(subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                                  stdout=log, stderr=subprocess.STDOUT))

    @classmethod
    def wait_for(cls, probe, what, program, timeout=120):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = probe()
            if value:
                return value
            time.sleep(0.2)
        raise AssertionError("no %s after %d s; %s said:\n%s"
                             % (what, timeout, program, cls.said(program)))

    @classmethod
    def said(cls, program):
        with open(cls.logs[program], errors="replace") as f:
            return f.read()[-3000:]

    @classmethod
    def tearDownClass(cls):
        # The swaybg the runs left, by the pid its record names.
        records = os.path.join(cls.runtime, "mureval")
        for name in os.listdir(records) if os.path.isdir(records) else ():
            with open(os.path.join(records, name)) as f:
                fields = dict(line.split("=", 1) for line in f.read().splitlines())
            try:
                os.kill(int(fields["pid"]), signal.SIGTERM)
            except (KeyError, ValueError, ProcessLookupError):
                pass
        for process in reversed(cls.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        super().tearDownClass()

    def colours(self):
        """The colour the host reads on each output: (r, g, b) by name."""
        values = self.console.ask("shot").split()
        return {name: tuple(map(int, values[head].split(","))) for head, name in enumerate(HEADS)}

    def assertShows(self, want, keep):
        """Within a minute the last output shows `want` while the other shows
        `keep`, each an (r, g, b) mean within a few levels."""
        def near(a, b):
            return all(abs(x - y) <= 6 for x, y in zip(a, b))
        end = time.monotonic() + 60
        while True:
            seen = self.colours()
            if near(seen["Virtual-1"], want) and near(seen["Virtual-2"], keep):
                return
            if time.monotonic() > end:
                break
            time.sleep(1)
        self.fail("Virtual-1 (last) %s, Virtual-2 %s; wanted %s and %s; Hyprland said:\n%s"
                  % (seen["Virtual-1"], seen["Virtual-2"], want, keep, self.said("Hyprland")))

    def run_with(self, rgb):
        body = images.png(64, 36, rgb)
        self.server.set_routes({"/walls/today": Route(body=body)})
        # A folder per run: two runs within one second would name the same file.
        folder = os.path.join(self.home, "walls-%02x%02x%02x" % rgb)
        self.write_settings(WallpaperSource="Other ...", DownloadsDirectory=folder,
                            WallpaperSourceCustomURL=self.server.url("/walls/today"))
        run = self.run_agent(env=self.agent_env(
            XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.display,
            XDG_CURRENT_DESKTOP="Hyprland", HYPRLAND_INSTANCE_SIGNATURE=self.signature))
        self.assertEqual(run.status, 0, run.stderr)
        path = self.assertStoredImage(r"custom_image(\d{8}_\d{6})\.png", body, run, folder)
        self.assertConsole(run, stdout=["Downloaded and updated wallpaper (Other ...): %s" % path])

    def test_two_runs_show_each_picture_on_the_last_monitor_only(self):
        # Hyprland's own background on both, once it has drawn.
        end = time.monotonic() + 60
        while (before := self.colours())["Virtual-2"] == (0, 0, 0) and time.monotonic() < end:
            time.sleep(1)
        self.assertNotEqual(before["Virtual-2"], (0, 0, 0), self.said("Hyprland"))
        for rgb in (PINK, TEAL):
            with self.subTest(picture=rgb):
                self.run_with(rgb)
                self.assertShows(rgb, keep=before["Virtual-2"])


if __name__ == "__main__":
    unittest.main()
