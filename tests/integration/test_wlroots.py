"""Whole runs of the built agent on a real labwc, headless with two outputs,
where the user's own swaybg (started from labwc's autostart) paints every
output green: two runs with two pictures, each shown on the last output by a
swaybg of the agent's own, while the first output keeps the user's colour and
the user's swaybg runs on untouched. Pixels are read back with grim."""

import os
import shutil
import signal
import subprocess
import threading
import time
import unittest

import images
from agent_runner import SETTINGS_TOOL, AgentTestCase
from loopback_server import Route

LABWC = shutil.which("labwc", path="/usr/bin:/bin")
GREEN, PINK, TEAL, BLACK = (0, 160, 0), (240, 80, 160), (0, 128, 128), (0, 0, 0)
COLOURS = {"green": GREEN, "pink": PINK, "teal": TEAL, "black": BLACK}


def nearest(rgb):
    """The name of the colour in COLOURS nearest to `rgb`: swaybg's solid
    colour reads back as a slight gradient, so colours are told apart, not
    matched exactly."""
    return min(COLOURS, key=lambda name: sum((a - b) ** 2 for a, b in zip(rgb, COLOURS[name])))


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


@unittest.skipUnless(LABWC, "labwc is not installed (Debian 12 has none; this runs in the "
                            "Debian 13 and testing roots)")
class LabwcCase(AgentTestCase):
    """labwc with the user's green swaybg; the runs' environment points at it."""
    TIMEOUT = 60

    def setUp(self):
        super().setUp()
        self.runtime = os.path.join(self.home, "run")
        os.mkdir(self.runtime, 0o700)
        autostart = os.path.join(self.config, "labwc")
        os.makedirs(autostart)
        self.user_pid_file = os.path.join(self.home, "user-swaybg.pid")
        with open(os.path.join(autostart, "autostart"), "w") as f:
            f.write("swaybg -c '#00a000' >/dev/null 2>&1 &\necho $! > %s\n" % self.user_pid_file)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_CONFIG_HOME": self.config,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_HEADLESS_OUTPUTS": "2"}
        self.labwc_log = open(os.path.join(self.home, "labwc.log"), "wb")
        self.addCleanup(self.labwc_log.close)
        self.labwc = subprocess.Popen([LABWC], env=env, cwd=self.home, stdin=subprocess.DEVNULL,
                                      stdout=self.labwc_log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_labwc)
        self.user_swaybg = self.wait_for(self.read_user_pid, "the user's swaybg to start")
        self.addCleanup(self.kill, self.user_swaybg)
        self.display = self.wait_for(self.find_display, "labwc's socket")
        self.wait_for(lambda: self.colour("HEADLESS-2") == "green", "the user's green")
        self.wait_for(lambda: self.colour("HEADLESS-1") == "green", "the user's green")

    def stop_labwc(self):
        for record in self.records():
            self.kill(int(dict(line.split("=", 1) for line in record.splitlines())["pid"]))
        self.labwc.terminate()
        try:
            self.labwc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.labwc.kill()
            self.labwc.wait()

    @staticmethod
    def kill(pid):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def wait_for(self, probe, what, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = probe()
            if value:
                return value
            time.sleep(0.1)
        self.labwc_log.flush()
        with open(self.labwc_log.name, errors="replace") as f:
            self.fail("no %s after %d s; labwc said:\n%s" % (what, timeout, f.read()[-3000:]))

    def read_user_pid(self):
        try:
            with open(self.user_pid_file) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    def find_display(self):
        names = [n for n in os.listdir(self.runtime)
                 if n.startswith("wayland-") and not n.endswith(".lock")]
        return names[0] if names else None

    def colour(self, output):
        """The colour nearest to the mean of the middle of `output` (grim)."""
        shot = subprocess.run(["grim", "-t", "ppm", "-o", output, "-"], capture_output=True,
                              env={"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.display},
                              timeout=20)
        if shot.returncode != 0:
            return None
        magic, size, top, data = shot.stdout.split(b"\n", 3)
        width, height = map(int, size.split())
        sums, n = [0, 0, 0], 0
        for y in range(height // 10, height * 9 // 10, 8):
            row = data[3 * width * y:3 * width * (y + 1)]
            for x in range(width // 10, width * 9 // 10, 8):
                for i in range(3):
                    sums[i] += row[3 * x + i]
                n += 1
        return nearest(tuple(s // n for s in sums))

    def records(self):
        folder = os.path.join(self.runtime, "mureval")
        if not os.path.isdir(folder):
            return []
        result = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name)) as f:
                result.append(f.read())
        return result

    def session_env(self):
        return self.agent_env(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.display,
                              XDG_CURRENT_DESKTOP="labwc:wlroots")

    def serve(self, rgb):
        """The settings and the route of a run that fetches a picture of
        colour `rgb`; its body and downloads folder."""
        body = images.png(64, 36, rgb)
        self.server.set_routes({"/walls/today": Route(body=body)})
        # A folder per run: two runs within one second would name the same file.
        folder = os.path.join(self.home, "walls-%02x%02x%02x" % rgb)
        self.write_settings(WallpaperSource="Other ...", DownloadsDirectory=folder,
                            WallpaperSourceCustomURL=self.server.url("/walls/today"))
        return body, folder

    def run_with(self, rgb):
        body, folder = self.serve(rgb)
        run = self.run_agent(env=self.session_env())
        self.assertEqual(run.status, 0, run.stderr)
        path = self.assertStoredImage(r"custom_image(\d{8}_\d{6})\.png", body, run, folder)
        self.assertConsole(run, stdout=["Downloaded and updated wallpaper (Other ...): %s" % path])
        return run

    def ours(self):
        """The one record the runs keep, for HEADLESS-1, as a dict."""
        records = self.records()
        self.assertEqual(len(records), 1, records)
        return dict(line.split("=", 1) for line in records[0].splitlines())


class LabwcTest(LabwcCase):
    def test_two_runs_paint_the_last_output_and_leave_the_users_swaybg(self):
        # labwc puts HEADLESS-1 right of HEADLESS-2: by position it is last.
        self.run_with(PINK)
        self.assertEqual(self.colour("HEADLESS-1"), "pink")
        self.assertEqual(self.colour("HEADLESS-2"), "green")
        first = self.ours()
        self.assertEqual(first["output"], "HEADLESS-1")
        self.assertEqual(first["unit"], "")  # no user manager here: detached
        first_pid = int(first["pid"])
        with open("/proc/%d/cmdline" % first_pid, "rb") as f:
            argv = [a.decode() for a in f.read().split(b"\0")[:-1]]
        self.assertEqual(argv[0], "/usr/bin/swaybg")
        self.assertEqual(argv[1:4] + argv[5:], ["-o", "HEADLESS-1", "-i", "-m", "fill"])

        # While the second run replaces it, the last output never shows
        # anything but the old picture or the new one.
        seen, stop = [], threading.Event()

        def watch():
            while not stop.is_set():
                seen.append(self.colour("HEADLESS-1"))

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            self.run_with(TEAL)
            time.sleep(0.5)
        finally:
            stop.set()
            watcher.join()
        self.assertTrue(set(seen) <= {"pink", "teal"}, seen)
        self.assertEqual(self.colour("HEADLESS-1"), "teal")
        self.assertEqual(self.colour("HEADLESS-2"), "green")
        second = self.ours()
        self.assertNotEqual(second["pid"], first["pid"])
        self.assertTrue(alive(int(second["pid"])))
        self.wait_for(lambda: not alive(first_pid), "end of the first run's swaybg", timeout=5)
        self.assertTrue(alive(self.user_swaybg), "the user's swaybg was stopped")

    def test_the_doctor_names_the_order_and_swaybgs_package(self):
        env = self.session_env()
        bare = os.path.join(self.home, "bin")
        os.mkdir(bare)
        for path, want in (("/usr/bin:/bin", ["the Wayland compositor answers on %s/%s" % (
                                 self.runtime, self.display),
                                 'screen 1 "HEADLESS-2": 1280x720 at (0,0)',
                                 'screen 2 "HEADLESS-1": 1280x720 at (1280,0), the one a run '
                                 'paints']),
                           (bare, ["but swaybg is not installed",
                                   "Install the swaybg package (sudo apt install swaybg)"])):
            with self.subTest(path=path):
                doctor = subprocess.run([SETTINGS_TOOL, "doctor"],
                                        env=dict(env, PATH=path), cwd=self.home,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=60)
                text = doctor.stdout.decode()
                for line in want:
                    self.assertIn(line, text)



class LabwcUserManagerTest(LabwcCase):
    """A run as the timer makes it, mureval.service under a real systemd user
    manager, whose processes are stopped when the run ends: the picture's
    swaybg runs in a transient unit of its own and stays."""

    SYSTEMD = "/usr/lib/systemd/systemd"

    def setUp(self):
        super().setUp()
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_CONFIG_HOME": self.config,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}
        self.systemctl_env = env
        log = open(os.path.join(self.home, "systemd.log"), "wb")
        self.addCleanup(log.close)
        try:
            self.manager = subprocess.Popen([self.SYSTEMD, "--user"], env=env, cwd=self.home,
                                            stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT)
        except OSError as error:
            self.skipTest("systemd is not installed: %s" % error)
        self.addCleanup(self.stop_manager)
        end = time.monotonic() + 15
        while time.monotonic() < end and self.manager.poll() is None:
            state = self.systemctl("is-system-running").stdout.decode().strip()
            if state in ("running", "degraded"):
                return
            time.sleep(0.1)
        log.flush()
        with open(log.name, errors="replace") as f:
            said = f.read().strip()[-500:]
        self.skipTest("no systemd user manager runs here (it needs a system booted with "
                      "systemd and the unified cgroup hierarchy): %s" % (said or "no output"))

    def systemctl(self, *args):
        return subprocess.run(["systemctl", "--user", *args], env=self.systemctl_env,
                              capture_output=True, timeout=30)

    def stop_manager(self):
        # The manager stops its units, ours among them, as it ends.
        self.manager.terminate()
        try:
            self.manager.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.manager.kill()
            self.manager.wait()

    def test_the_pictures_swaybg_outlives_the_service_that_started_it(self):
        units = os.path.join(self.config, "systemd", "user")
        os.makedirs(units)
        env = self.session_env()
        with open(os.path.join(units, "mureval.service"), "w") as f:
            f.write("[Service]\nType=oneshot\nExecStart=%s\n" % os.environ["MUREVAL_AGENT"])
            for name, value in sorted(env.items()):
                f.write('Environment="%s=%s"\n' % (name, value))
        self.assertEqual(self.systemctl("daemon-reload").returncode, 0)
        for rgb, colour in ((PINK, "pink"), (TEAL, "teal")):
            with self.subTest(colour):
                self.serve(rgb)
                start = self.systemctl("start", "mureval.service")
                self.assertEqual(start.returncode, 0, start.stderr)
                result = self.systemctl("show", "-P", "Result", "mureval.service")
                self.assertEqual(result.stdout.decode().strip(), "success")
                record = self.ours()
                self.assertRegex(record["unit"], r"^mureval-swaybg-HEADLESS\\x2d1-\d+\.service$")
                state = self.systemctl("show", "-P", "ActiveState", record["unit"])
                self.assertEqual(state.stdout.decode().strip(), "active")
                self.assertTrue(alive(int(record["pid"])))
                self.assertEqual(self.colour("HEADLESS-1"), colour)
                self.assertEqual(self.colour("HEADLESS-2"), "green")
        # The first run's unit went once the second one's had drawn.
        listed = self.systemctl("list-units", "--plain", "--no-legend", "mureval-swaybg-*")
        self.assertEqual(len(listed.stdout.decode().splitlines()), 1, listed.stdout)
        self.assertTrue(alive(self.user_swaybg), "the user's swaybg was stopped")


if __name__ == "__main__":
    unittest.main()
