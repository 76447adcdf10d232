"""Whole runs of the built agent on a real labwc, headless with two outputs,
where the user's own swaybg (started from labwc's autostart) paints every
output green: two runs with two pictures, each shown on the last output by a
swaybg of the agent's own, while the first output keeps the user's colour and
the user's swaybg runs on untouched. Budgie 10.10 runs on labwc too, its
budgie-daemon painting every output with a swaybg of its own: there the runs
paint the last output the same way and Budgie's picture stays on the other.
Pixels are read back with grim."""

import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import booted_namespace
import images
from agent_runner import SETTINGS_TOOL, AgentTestCase
from loopback_server import Route

BOOTED_NAMESPACE = os.path.abspath(booted_namespace.__file__)
LABWC = shutil.which("labwc", path="/usr/bin:/bin")

# Budgie 10.10 and later run on labwc, started by startbudgielabwc; 10.9 and
# before are X11 desktops.
BUDGIE_ON_WAYLAND = all(shutil.which(name, path="/usr/bin:/bin")
                        for name in ("budgie-daemon", "startbudgielabwc"))
GREEN, PINK, TEAL, BLACK = (0, 160, 0), (240, 80, 160), (0, 128, 128), (0, 0, 0)
BLUE, YELLOW = (0, 0, 200), (200, 200, 0)
COLOURS = {"green": GREEN, "pink": PINK, "teal": TEAL, "black": BLACK, "blue": BLUE,
           "yellow": YELLOW}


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
    # What labwc's autostart starts, and the colour it paints every output.
    USER_PROGRAM = "swaybg -c '#00a000'"
    USER_COLOUR = "green"
    CURRENT_DESKTOP = "labwc:wlroots"

    def session_variables(self, env):
        """What the session adds to labwc's environment `env` and the runs'."""
        return {}

    def setUp(self):
        super().setUp()
        self.runtime = os.path.join(self.home, "run")
        os.mkdir(self.runtime, 0o700)
        autostart = os.path.join(self.config, "labwc")
        os.makedirs(autostart)
        self.user_pid_file = os.path.join(self.home, "user-swaybg.pid")
        with open(os.path.join(autostart, "autostart"), "w") as f:
            f.write("%s >/dev/null 2>&1 &\necho $! > %s\n" % (self.USER_PROGRAM,
                                                             self.user_pid_file))
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_CONFIG_HOME": self.config,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_HEADLESS_OUTPUTS": "2"}
        self.session_extra = self.session_variables(env)
        env.update(self.session_extra, XDG_CURRENT_DESKTOP=self.CURRENT_DESKTOP)
        self.labwc_log = open(os.path.join(self.home, "labwc.log"), "wb")
        self.addCleanup(self.labwc_log.close)
        self.labwc = subprocess.Popen([LABWC], env=env, cwd=self.home, stdin=subprocess.DEVNULL,
                                      stdout=self.labwc_log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_labwc)
        self.user_swaybg = self.wait_for(self.read_user_pid, "the user's swaybg to start")
        self.addCleanup(self.kill, self.user_swaybg)
        self.display = self.wait_for(self.find_display, "labwc's socket")
        for output in ("HEADLESS-2", "HEADLESS-1"):
            self.wait_for(lambda: self.colour(output) == self.USER_COLOUR,
                          "the user's %s on %s" % (self.USER_COLOUR, output))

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
        return nearest(images.ppm_middle_mean(shot.stdout))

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
                              XDG_CURRENT_DESKTOP=self.CURRENT_DESKTOP, **self.session_extra)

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



@unittest.skipUnless(BUDGIE_ON_WAYLAND, "Budgie 10.10 or later and labwc are not installed "
                                        "(Debian testing has them)")
class BudgieOnLabwcTest(LabwcCase):
    """Budgie 10.10's session: labwc, whose autostart starts budgie-daemon,
    which shows the GSettings picture on every output with a swaybg of its
    own (mode fill, whatever picture-options says), on a private session
    bus with dconf."""

    USER_PROGRAM = "budgie-daemon"
    USER_COLOUR = "blue"
    CURRENT_DESKTOP = "Budgie"

    def session_variables(self, env):
        bus_log = open(os.path.join(self.home, "bus.log"), "wb")
        self.addCleanup(bus_log.close)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=env, cwd=self.home, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=bus_log)
        self.addCleanup(self.stop_bus, bus)
        address = bus.stdout.readline().decode().strip()
        self.assertTrue(address, "the session bus gave no address")
        self.bus_env = dict(env, DBUS_SESSION_BUS_ADDRESS=address)
        self.budgie_picture(BLUE)
        # Spanned, as on X11 for a composite: budgie-daemon fills each output anyway.
        self.gsettings("set", "picture-options", "spanned")
        return {"DBUS_SESSION_BUS_ADDRESS": address, "XDG_SESSION_TYPE": "wayland"}

    @staticmethod
    def stop_bus(bus):
        bus.terminate()
        bus.wait(timeout=10)
        bus.stdout.close()

    def gsettings(self, *args):
        done = subprocess.run(["gsettings", args[0], "org.gnome.desktop.background", *args[1:]],
                              env=self.bus_env, capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode().strip()

    def budgie_picture(self, rgb):
        """Gives Budgie a picture of colour `rgb`; returns its URI."""
        path = os.path.join(self.home, "budgie-%02x%02x%02x.png" % rgb)
        with open(path, "wb") as f:
            f.write(images.png(64, 36, rgb))
        self.gsettings("set", "picture-uri", "file://" + path)
        return "file://" + path

    def budgies_swaybg(self):
        """The pids of the swaybg processes budgie-daemon started."""
        pids = []
        for name in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % name) as f:
                    comm, rest = f.read().split("(", 1)[1].rsplit(")", 1)
            except (OSError, IndexError, ValueError):
                continue
            if comm == "swaybg" and int(rest.split()[1]) == self.user_swaybg:
                pids.append(int(name))
        return sorted(pids)

    def test_runs_paint_the_last_output_and_budgie_keeps_the_others(self):
        blue_uri = self.gsettings("get", "picture-uri")
        budgies = self.budgies_swaybg()
        self.assertEqual(len(budgies), 1, budgies)
        self.run_with(PINK)
        self.assertEqual(self.colour("HEADLESS-1"), "pink")
        self.assertEqual(self.colour("HEADLESS-2"), "blue")
        # Budgie's keys are left alone, so budgie-daemon has no reason to
        # draw again: its swaybg is the one it started.
        self.assertEqual(self.gsettings("get", "picture-uri"), blue_uri)
        self.assertEqual(self.budgies_swaybg(), budgies)
        first_pid = int(self.ours()["pid"])

        # A picture the user picks in Budgie: budgie-daemon's new swaybg
        # covers every output, ours too, until the next run.
        self.budgie_picture(YELLOW)
        for output in ("HEADLESS-1", "HEADLESS-2"):
            self.wait_for(lambda: self.colour(output) == "yellow", "Budgie's yellow on " + output)
        self.assertTrue(alive(first_pid))
        self.run_with(TEAL)
        self.assertEqual(self.colour("HEADLESS-1"), "teal")
        self.assertEqual(self.colour("HEADLESS-2"), "yellow")
        self.wait_for(lambda: not alive(first_pid), "end of the first run's swaybg", timeout=5)
        self.assertTrue(alive(self.user_swaybg), "budgie-daemon ended")

        doctor = subprocess.run([SETTINGS_TOOL, "doctor"], env=self.session_env(), cwd=self.home,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        text = doctor.stdout.decode()
        for line in ("Desktop: the wlroots compositor or Budgie on Wayland (swaybg) backend "
                     "(XDG_CURRENT_DESKTOP=Budgie and WAYLAND_DISPLAY is set: Budgie on Wayland "
                     "draws with swaybg)",
                     'screen 2 "HEADLESS-1": 1280x720 at (1280,0), the one a run paints'):
            self.assertIn(line, text)


class LabwcUserManagerTest(LabwcCase):
    """A run as the timer makes it, mureval.service under a real systemd user
    manager, whose processes are stopped when the run ends: the picture's
    swaybg runs in a transient unit of its own and stays."""

    SYSTEMD = "/usr/lib/systemd/systemd"

    def setUp(self):
        super().setUp()
        if not os.path.exists(self.SYSTEMD):
            self.skipTest("systemd is not installed")
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_CONFIG_HOME": self.config,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}
        self.systemctl_env = env
        # On a system booted with systemd the manager runs as a login's does.
        # Elsewhere (a container, CI's bare roots) it runs in a private mount
        # namespace where the system looks booted to it.
        booted = os.path.isdir("/run/systemd/system")
        command = [self.SYSTEMD, "--user"]
        self.in_namespace = []
        if not booted:
            command = [sys.executable, "-B", BOOTED_NAMESPACE, *command]
        log = open(os.path.join(self.home, "systemd.log"), "wb")
        self.addCleanup(log.close)
        self.manager = subprocess.Popen(command, env=dict(env, SYSTEMD_LOG_TARGET="console"),
                                        cwd=self.home, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_manager)
        if not booted:
            # systemctl too runs where the system looks booted, as it would in
            # a login there (outside, it calls the system "offline").
            self.in_namespace = ["nsenter", "--mount", "--target", str(self.manager.pid), "--"]
        end = time.monotonic() + 15
        while time.monotonic() < end and self.manager.poll() is None:
            state = self.systemctl("is-system-running").stdout.decode().strip()
            if state in ("running", "degraded"):
                return
            time.sleep(0.1)
        log.flush()
        with open(log.name, errors="replace") as f:
            said = f.read().strip()[-1500:] or "no output"
        if booted:
            self.skipTest("no systemd user manager runs here (it needs the unified cgroup "
                          "hierarchy and a cgroup it may divide): %s" % said)
        if self.manager.poll() == booted_namespace.SETUP_REFUSED:
            self.skipTest("the system was not booted with systemd, and no namespace where it "
                          "looks booted can be made here: %s" % said)
        self.fail("the systemd user manager did not come up in its namespace: %s" % said)

    def systemctl(self, *args):
        return subprocess.run([*self.in_namespace, "systemctl", "--user", *args],
                              env=self.systemctl_env, capture_output=True, timeout=30)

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
