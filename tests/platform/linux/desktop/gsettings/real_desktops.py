"""Real desktop programs, headless: Xorg with the dummy driver and two outputs,
a private system bus and a session bus, and the desktops that draw the
background from GSettings (gnome-shell, caja, csd-background). Every process
is started here and ended by its PID."""

import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")

# A loaded machine is as slow to repaint or answer as it was to start Xorg or
# the desktop program, so each wait after a start-up lasts at least this many
# times the longest start-up of the session, and never less than its floor.
WAITS_PER_STARTUP = 2
# A failure whose cause lies outside the project (a server or a desktop
# program that did not start in time) says so in one line starting with
# this; tools/test runs a failed test that printed it once more.
OUTSIDE_CAUSE = "real-desktop: outside cause: "


def png(width, height, colour):
    """A PNG whose pixel (x, y) is colour(x, y), an (r, g, b) tuple."""
    rows = b"".join(b"\x00" + b"".join(bytes(colour(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


class Shot:
    """The pixels of one xwd dump of the root window."""

    def __init__(self, display):
        self.dump = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                                   capture_output=True, timeout=30).stdout
        f = struct.unpack(">25I", self.dump[:100])
        self.header, self.order, self.bits, self.line = f[0], f[7], f[11], f[12]
        self.width, self.height = f[4], f[5]
        self.masks, self.ncolors = f[14:17], f[19]

    def image(self, box):
        """The pixels inside box (left, top, right, bottom) as a PIL RGB image."""
        import PIL.Image
        if self.bits != 32 or self.order != 0 or self.masks != (0xFF0000, 0xFF00, 0xFF):
            raise RuntimeError("xwd gave an unexpected pixel format")
        whole = PIL.Image.frombuffer("RGB", (self.width, self.height),
                                     self.dump[self.header + 12 * self.ncolors:], "raw", "BGRX",
                                     self.line, 1)
        return whole.crop(box)

    def __call__(self, x, y):
        at = self.header + 12 * self.ncolors + y * self.line + x * self.bits // 8
        pixel = int.from_bytes(self.dump[at:at + self.bits // 8],
                               "little" if self.order == 0 else "big")
        return tuple((pixel & m) >> ((m & -m).bit_length() - 1) for m in self.masks)


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


class NoServer(RuntimeError):
    """Xorg could not be started here (for example a regular user off the console)."""


class Session:
    """A private home, buses and optionally Xorg; closed by close()."""

    def __init__(self, xorg=True):
        self.state = tempfile.mkdtemp(prefix="mureval-real-desktop-")
        home = os.path.join(self.state, "home")
        runtime = os.path.join(self.state, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.home = home
        self.env = {
            "PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "HOME": home,
            "XDG_CONFIG_HOME": home + "/.config", "XDG_CACHE_HOME": home + "/.cache",
            "XDG_STATE_HOME": home + "/.local/state", "XDG_DATA_HOME": home + "/.local/share",
            "XDG_RUNTIME_DIR": runtime, "GSETTINGS_BACKEND": "dconf", "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        self.procs = []
        self.pids = []  # forked daemons: buses
        self.startup = 0.0  # the longest start-up so far, in seconds
        try:
            if xorg:
                self.env["DISPLAY"] = self._start_xorg()
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus(
                ["--config-file=" + os.path.join(FIXTURES, "system-bus.conf")])
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(["--session"])
        except Exception:
            self.close()
            raise

    def limit(self, floor):
        """How long a wait with this floor lasts after the start-ups so far."""
        return max(floor, WAITS_PER_STARTUP * self.startup)

    def started(self, what, since):
        took = time.monotonic() - since
        self.startup = max(self.startup, took)
        print("real-desktop: %s started in %.1f s; a later wait lasts the longer of its floor"
              " and %.1f s" % (what, took, WAITS_PER_STARTUP * self.startup), flush=True)

    def outside_cause(self, what, sign, limit):
        return "%s%s did not %s within %.1f s (longest start-up before: %.1f s)" % (
            OUTSIDE_CAUSE, what, sign, limit, self.startup)

    def _read_line(self, fd, begun, floor, what):
        """The next line `what` writes to fd, within limit(floor) of `begun`."""
        data = b""
        limit = self.limit(floor)
        while not data.endswith(b"\n"):
            ready, _, _ = select.select([fd], [], [], max(0, begun + limit - time.monotonic()))
            if not ready:
                raise RuntimeError(self.outside_cause(what, "print its first line", limit))
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(what + " ended before it printed its first line")
            data += chunk
        return data.decode().strip()

    def _start_xorg(self):
        empty = os.path.join(self.state, "empty.d")
        os.makedirs(empty)
        read_end, write_end = os.pipe()
        begun = time.monotonic()
        self.procs.append(subprocess.Popen(
            ["Xorg", "-noreset", "-nolisten", "tcp", "-config",
             os.path.join(FIXTURES, "xorg-dummy.conf"), "-configdir", empty,
             "-logfile", os.path.join(self.state, "xorg.log"), "-displayfd", str(write_end)],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env={"PATH": self.env["PATH"]}))
        os.close(write_end)
        try:
            display = ":" + self._read_line(read_end, begun, 20, "Xorg")
            self.started("Xorg", begun)
            return display
        except RuntimeError as error:
            raise NoServer("%s\nXorg with the dummy driver did not start (see %s)" % (
                error, os.path.join(self.state, "xorg.log")))
        finally:
            os.close(read_end)

    def _start_bus(self, args):
        address_r, address_w = os.pipe()
        pid_r, pid_w = os.pipe()
        begun = time.monotonic()
        subprocess.run(["dbus-daemon", *args, "--fork", "--print-address=%d" % address_w,
                        "--print-pid=%d" % pid_w], pass_fds=(address_w, pid_w), check=True,
                       env=self.env, timeout=self.limit(20))
        os.close(address_w)
        os.close(pid_w)
        address = self._read_line(address_r, begun, 10, "dbus-daemon")
        self.pids.append(int(self._read_line(pid_r, begun, 10, "dbus-daemon")))
        self.started("dbus-daemon", begun)
        os.close(address_r)
        os.close(pid_r)
        return address

    def spawn(self, name, argv, **extra_env):
        """Starts a program, its output in STATE/name.log; returns the Popen."""
        log = open(os.path.join(self.state, name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=dict(self.env, **extra_env), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.procs.append(proc)
        return proc

    def log(self, name):
        with open(os.path.join(self.state, name + ".log"), errors="replace") as f:
            return f.read()

    def wait_log(self, name, text, floor=60):
        """Waits for the program logging to name.log to say `text`, the sign it has started."""
        begun = time.monotonic()
        limit = self.limit(floor)
        while text not in self.log(name):
            if time.monotonic() > begun + limit:
                raise RuntimeError("%s\n%s" % (self.outside_cause(name, "say %r" % text, limit),
                                                self.log(name)[-2000:]))
            time.sleep(0.1)
        self.started(name, begun)

    def stop(self, proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self.procs:
            self.procs.remove(proc)

    def run(self, argv, check=True, **extra_env):
        return subprocess.run(argv, env=dict(self.env, **extra_env), capture_output=True,
                              text=True, timeout=self.limit(60), check=check)

    def gsettings(self, *args):
        return self.run(["gsettings", *args]).stdout.strip()

    def xrandr(self, *args):
        self.run(["xrandr", *args])

    def shot(self):
        return Shot(self.env["DISPLAY"])

    def wait_pixels(self, probes, tolerance=8, floor=30, drawer=None):
        """Polls the screen until every (x, y, colour) probe matches; the last shot.
        With `drawer` named, the picture was set without mureval, so a desktop
        that never draws it is a cause outside the project."""
        limit = self.limit(floor)
        deadline = time.monotonic() + limit
        while True:
            shot = self.shot()
            wrong = [(x, y, want, shot(x, y)) for x, y, want in probes
                     if not near(shot(x, y), want, tolerance)]
            if not wrong:
                return shot
            if time.monotonic() > deadline:
                why = "pixels never matched (x, y, want, got): %r" % wrong[:6]
                if drawer:
                    why = "%s\n%s" % (self.outside_cause(drawer, "draw a picture set through "
                                                          "GSettings", limit), why)
                raise AssertionError(why)
            time.sleep(0.2)

    def settled(self, box, floor=30):
        """The pixels in box once two shots a second apart agree."""
        import PIL.ImageChops
        last = self.shot().image(box)
        deadline = time.monotonic() + self.limit(floor)
        while time.monotonic() < deadline:
            time.sleep(1)
            now = self.shot().image(box)
            if PIL.ImageChops.difference(last, now).getbbox() is None:
                return now
            last = now
        raise AssertionError("the screen kept changing in %r" % (box,))

    def _bus_helpers(self):
        """Bus-activated helpers (dconf-service, gvfsd, ...) started for our home."""
        mine = "HOME=" + self.home
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mine.encode() in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def close(self):
        for proc in reversed(list(self.procs)):
            if proc.args[0] != "Xorg":
                self.stop(proc)
        for pid in self._bus_helpers() + self.pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for proc in list(self.procs):
            self.stop(proc)
        shutil.rmtree(self.state, ignore_errors=True)
