"""Headless Wayland compositors with two 1920x1080 outputs side by side, for
the desktop step's figures: gnome-shell --headless (the GSettings path, on a
private system and session bus, as the GNOME-family tests start it) and sway
(the swaybg path, through the wlroots backend). Each one's pixels per output
come back as PIL images. Every process is started here and ended by its PID."""

import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GSETTINGS_TESTS = os.path.join(ROOT, "tests", "platform", "linux", "desktop", "gsettings")
sys.path.insert(0, GSETTINGS_TESTS)
import real_desktops  # noqa: E402  (the tests' buses and process bookkeeping)

OUTPUT = (1920, 1080)
NOBODY = 65534


def ticks(pid):
    """User plus system clock ticks of `pid` so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def settle(pids, quiet=0.15, timeout=5.0):
    """Waits until each of `pids` used at most one clock tick over `quiet`
    seconds (the compositor has drawn what the last run gave it), or until
    `timeout`; a busy machine only makes it wait longer."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        before = [ticks(p) for p in pids]
        time.sleep(quiet)
        if all(ticks(p) - b <= 1 for p, b in zip(pids, before)):
            return


def recorded_process(record):
    """The pid a swaybg record names while that process still runs (its start
    time as recorded), else None."""
    try:
        with open(record) as f:
            fields = dict(line.split("=", 1) for line in f.read().splitlines())
        pid = int(fields["pid"])
        with open("/proc/%d/stat" % pid) as f:
            started = f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, KeyError, ValueError):
        return None
    return pid if started == fields.get("start") else None


def left_running(record):
    """(CPU seconds, peak KiB) of the swaybg that `record` names: the process a
    run left drawing its picture, which the run's own figures do not count."""
    pid = recorded_process(record)
    if pid is None:
        raise RuntimeError("no running swaybg in " + record)
    hwm = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                hwm = int(line.split()[1])
    return ticks(pid) / os.sysconf("SC_CLK_TCK"), hwm


class GnomeWayland:
    """gnome-shell --headless --no-x11 with two virtual monitors, Meta-0 (primary,
    left) and Meta-1 (right)."""

    def __init__(self):
        self.session = real_desktops.Session(xorg=False)
        try:
            self.wayland = "wl-bench-%d" % os.getpid()
            self.shell = self.session.spawn("gnome-shell", [
                "gnome-shell", "--headless", "--no-x11", "--wayland-display=" + self.wayland,
                "--virtual-monitor", "%dx%d" % OUTPUT, "--virtual-monitor", "%dx%d" % OUTPUT],
                XDG_CURRENT_DESKTOP="GNOME")
            self.session.wait_log("gnome-shell", "GNOME Shell started")
            # The overview opens at start-up and would cover the background.
            self.session.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                              "--object-path", "/org/gnome/Shell", "--method",
                              "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell",
                              "OverviewActive", "<false>"], check=False)
        except Exception:
            self.session.close()
            raise
        self.pid = self.shell.pid
        self.env = dict(self.session.env, WAYLAND_DISPLAY=self.wayland,
                        XDG_CURRENT_DESKTOP="GNOME")

    def outputs(self):
        """The left and the right monitor's pixels, from the shell's own screenshot."""
        import PIL.Image
        out = os.path.join(self.session.state, "shot.png")
        self.session.run(["/usr/bin/python3", os.path.join(GSETTINGS_TESTS,
                                                           "wayland_screenshot.py"), out])
        with PIL.Image.open(out) as shot:
            whole = shot.convert("RGB")
        return [whole.crop((i * OUTPUT[0], 0, (i + 1) * OUTPUT[0], OUTPUT[1])) for i in (0, 1)]

    def close(self):
        self.session.close()


class HeadlessSway:
    """sway with HEADLESS-1 at x=0 and HEADLESS-2 at x=1920 and no background
    of its own; under root it runs as nobody, as sway refuses root."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="bench-sway-")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "run")
        os.mkdir(self.runtime, 0o700)
        root = os.geteuid() == 0
        if root:
            os.chown(self.runtime, NOBODY, NOBODY)
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            for i in (1, 2):
                f.write("output HEADLESS-%d mode %dx%d position %d 0\n"
                        % (i, OUTPUT[0], OUTPUT[1], (i - 1) * OUTPUT[0]))
        argv = ["sway", "-c", config]
        if root:
            argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                    "--clear-groups"] + argv
        self.log = os.path.join(self.folder, "sway.log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                argv, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT,
                env={"PATH": "/usr/bin:/bin", "HOME": self.folder,
                     "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
                     "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
                     "WLR_HEADLESS_OUTPUTS": "2"})
        self.pid = self.proc.pid  # setpriv runs sway in its own process
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(self.runtime, "wayland-1")):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                with open(self.log, errors="replace") as f:
                    text = f.read()[-2000:]
                self.close()
                raise RuntimeError("headless sway did not start:\n" + text)
            time.sleep(0.1)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.folder,
                    "XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": "wayland-1",
                    "XDG_CACHE_HOME": os.path.join(self.folder, "cache"),
                    "MUREVAL_DESKTOP": "wlroots"}
        self.record = os.path.join(self.runtime, "mureval", "swaybg-HEADLESS-2")

    def outputs(self):
        import PIL.Image
        shots = []
        for name in ("HEADLESS-1", "HEADLESS-2"):
            shot = subprocess.run(["grim", "-t", "ppm", "-o", name, "-"], check=True,
                                  capture_output=True, timeout=30,
                                  env={"XDG_RUNTIME_DIR": self.runtime,
                                       "WAYLAND_DISPLAY": "wayland-1"}).stdout
            shots.append(PIL.Image.open(io.BytesIO(shot)).convert("RGB"))
        return shots

    def close(self):
        # The swaybg the last run left, then sway.
        pid = recorded_process(self.record)
        if pid is not None:
            os.kill(pid, signal.SIGTERM)
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
