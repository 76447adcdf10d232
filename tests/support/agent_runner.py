"""Runs the built programs for the end-to-end and reliability tests.

Each test gets a fresh home folder under a class-wide temporary folder, a
settings file written with plistlib, the class's loopback server (HTTP and
HTTPS, its certificate in CURL_CA_BUNDLE, the sources' hosts pointed at it)
and a clean environment: TZ=UTC, C.UTF-8, no desktop, no proxy. The
programs come from $MUREVAL_AGENT and $MUREVAL_SETTINGS (set by ctest).

AgentTestCase serves a route table that each test sets; its home has a
Pictures folder named "Pics" in user-dirs.dirs. DesktopTestCase adds an Xvfb.
AgentCase serves the server's misbehaviours, an image and a document for
each source, and its settings name the custom source at the server's /image.
"""

import dataclasses
import datetime
import hashlib
import os
import plistlib
import re
import select
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from loopback_server import LoopbackServer, make_certificate

AGENT = os.environ.get("MUREVAL_AGENT", "")
SETTINGS_TOOL = os.environ.get("MUREVAL_SETTINGS", "")

# One entry as the log writer renders it: line feed, the 23-character stamp
# in brackets, one blank, then the message. STAMP holds the stamp in a group;
# STAMP_BYTES, for bytes, holds none.
STAMP = r"\n\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] "
STAMP_BYTES = rb"\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] "
# An entry whose message holds no line feed, as in the reliability runs.
ENTRY = STAMP_BYTES + rb"[^\n]*"

BING_DOCUMENT = "/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US"
NATGEO_PAGE = "/photography/photo-of-the-day/"

JPEG = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 4

# Variables the sanitizer build reads; passed through when ctest sets them.
_PASSED_THROUGH = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


@dataclasses.dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    started: float  # time.time() just before the start
    ended: float    # time.time() just after the exit
    seconds: float = None  # how long it ran, by the monotonic clock

    def __post_init__(self):
        if self.seconds is None:
            self.seconds = self.ended - self.started


def entries(data):
    """The entries in `data`; fails (returns None) unless `data` is made of
    whole entries only, each optionally followed by one line feed."""
    if re.fullmatch(b"(?:" + ENTRY + b"\n?)*", data) is None:
        return None
    return re.findall(ENTRY, data)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(root):
    """Every path under `root` mapped to the SHA-256 of a file, or "/" for a folder."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders:
            found[os.path.join(folder, name)] = "/"
        for name in files:
            path = os.path.join(folder, name)
            found[path] = sha256(path) if os.path.isfile(path) else "?"
    return found


def _utc(text, pattern):
    return datetime.datetime.strptime(text, pattern).replace(
        tzinfo=datetime.timezone.utc).timestamp()


class Xvfb:
    """A private X server on a free display, killed by its PID."""

    def __init__(self, size="1280x720x24"):
        read_end, write_end = os.pipe()
        self._proc = subprocess.Popen(
            ["Xvfb", "-noreset", "-nolisten", "tcp", "-displayfd", str(write_end),
             "-screen", "0", size],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.close()
                raise RuntimeError("Xvfb did not report a display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        if self._proc.poll() is None:
            self._proc.kill()
        self._proc.wait()

    def root_pixel(self, x, y):
        """(r, g, b) of one pixel of the root window, read with xwd."""
        dump = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                              check=True, capture_output=True, timeout=20).stdout
        fields = struct.unpack(">25I", dump[:100])
        header_size, byte_order, bits_per_pixel, bytes_per_line = (
            fields[0], fields[7], fields[11], fields[12])
        masks, ncolors = fields[14:17], fields[19]
        offset = header_size + 12 * ncolors + y * bytes_per_line + x * bits_per_pixel // 8
        raw = dump[offset:offset + bits_per_pixel // 8]
        pixel = int.from_bytes(raw, "little" if byte_order == 0 else "big")
        return tuple((pixel & m) >> ((m & -m).bit_length() - 1) for m in masks)


class _AgentRunner(unittest.TestCase):
    """The part both fixtures share: the class's temporary folder and
    server, a home folder per test, the environment and the programs."""

    PROGRAMS = (("MUREVAL_AGENT", AGENT),)
    TMP_PREFIX = "mureval-rel-"
    TIMEOUT = 60  # seconds a run may take before it is killed and the test fails
    TMP_DIR = None  # where the case's folders go: the default temporary folder

    @classmethod
    def make_server(cls, folder):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        for name, path in cls.PROGRAMS:
            if not path or not os.access(path, os.X_OK):
                raise RuntimeError("%s must name a built program, got %r" % (name, path))
        cls._class_tmp = tempfile.TemporaryDirectory(prefix=cls.TMP_PREFIX, dir=cls.TMP_DIR)
        cls.server = cls.make_server(cls._class_tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls._class_tmp.cleanup()

    def setUp(self):
        self.server.set_routes({})
        self.home = tempfile.mkdtemp(prefix="home-", dir=self._class_tmp.name)
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.config = os.path.join(self.home, ".config")
        self.state = os.path.join(self.home, ".local", "state")
        self.log_folder = os.path.join(self.state, "Logs", "mureval")
        self.stdout_log = os.path.join(self.log_folder, "mureval.stdout.log")
        self.stderr_log = os.path.join(self.log_folder, "mureval.stderr.log")
        self.settings_file = os.path.join(self.config, "mureval", "com.mureval.plist")
        os.makedirs(self.state)

    def write_plist(self, values, config=None, fmt=plistlib.FMT_XML):
        """The settings file under `config` (default: the test's XDG_CONFIG_HOME)."""
        path = self.settings_file
        if config:
            path = os.path.join(config, "mureval", "com.mureval.plist")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            plistlib.dump(values, f, fmt=fmt)

    def env(self, **extra):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_STATE_HOME": self.state,
            "TZ": "UTC",
            "LANG": "C.UTF-8",
            "CURL_CA_BUNDLE": self.server.ca_bundle,
            "MUREVAL_BING_HOST": self.server.host,
            "MUREVAL_NATGEO_HOST": self.server.host,
            "MUREVAL_REDDIT_HOST": self.server.host,
        }
        env.update({k: os.environ[k] for k in _PASSED_THROUGH if k in os.environ})
        env.update(extra)
        return env

    agent_env = env

    def start_agent(self, *args, env=None, umask=0o022, **popen):
        return subprocess.Popen([AGENT, *args], env=env or self.env(), umask=umask,
                                cwd=self.home, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)

    def finish(self, proc, started, timeout=None):
        """Waits for `proc` (a Popen with pipes, started at time.monotonic()
        `started`) and returns its Run."""
        try:
            stdout, stderr = proc.communicate(timeout=timeout or self.TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise
        seconds = time.monotonic() - started
        ended = time.time()
        return Run(proc.returncode, stdout, stderr, ended - seconds, ended, seconds)

    def run_agent(self, *args, env=None, timeout=None, **popen):
        started = time.monotonic()
        return self.finish(self.start_agent(*args, env=env, **popen), started, timeout)

    def run_settings(self, *args, timeout=30):
        return subprocess.run([SETTINGS_TOOL, *args], env=self.env(), cwd=self.home,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


class AgentTestCase(_AgentRunner):
    """A route table per test (empty at its start), Pictures in "Pics"."""

    TMP_PREFIX = "mureval-it-"
    TIMEOUT = 30

    @classmethod
    def make_server(cls, folder):
        return LoopbackServer(tls=make_certificate(folder))

    def setUp(self):
        super().setUp()
        self.pics = os.path.join(self.home, "Pics")
        self.downloads = os.path.join(self.pics, "Mureval")
        os.makedirs(self.config)
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Pics"\n')
        self.write_settings()

    def write_settings(self, config=None, **values):
        """Writes the settings file under `config` (default: the test's
        XDG_CONFIG_HOME); retries default to none, without waits."""
        values.setdefault("RetryCount", 0)
        values.setdefault("RetryInterval", 0)
        self.write_plist(values, config)

    # Checks.

    def assertStampInRun(self, stamp, run, pattern="%Y-%m-%d %H:%M:%S.%f"):
        """The stamp, read as UTC, falls within the run (to the second)."""
        when = _utc(stamp, pattern)
        self.assertTrue(int(run.started) - 1 <= when <= run.ended + 1,
                        "stamp %s outside the run" % stamp)

    def assertEntries(self, data, messages, run, console):
        """`data` holds exactly these entries in order: each the line feed,
        the bracketed stamp, one blank and the message; the console adds a
        line feed after each, files nothing."""
        tail = "\n" if console else ""
        pattern = "".join(STAMP + re.escape(m) + tail for m in messages)
        match = re.fullmatch(pattern.encode(), data)
        self.assertIsNotNone(match, "want %r, got %r" % (messages, data))
        for stamp in match.groups():
            self.assertStampInRun(stamp.decode(), run)

    def assertConsole(self, run, stdout=(), stderr=()):
        self.assertEntries(run.stdout, list(stdout), run, console=True)
        self.assertEntries(run.stderr, list(stderr), run, console=True)

    def assertNoLogFiles(self):
        self.assertFalse(os.path.exists(self.stdout_log))
        self.assertFalse(os.path.exists(self.stderr_log))

    def assertStoredImage(self, pattern, body, run, folder=None):
        """The downloads folder holds one file named after `pattern` (its one
        group, when there is one, a yyyyMMdd_HHmmss stamp) with these bytes.
        Returns its path."""
        folder = folder or self.downloads
        names = os.listdir(folder)
        matching = [n for n in names if re.fullmatch(pattern, n)]
        self.assertEqual(len(matching), 1, "want %s in %r" % (pattern, names))
        path = os.path.join(folder, matching[0])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), body)
        stamp = re.fullmatch(pattern, matching[0]).groups()
        if stamp:
            self.assertStampInRun(stamp[0], run, "%Y%m%d_%H%M%S")
        return path

    def assertMode(self, path, mode):
        self.assertEqual(os.stat(path).st_mode & 0o7777, mode, path)


class DesktopTestCase(AgentTestCase):
    """Adds one Xvfb per class; `desktop_env` points a run at it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.xvfb = Xvfb()
        except Exception:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.close()
        super().tearDownClass()

    def desktop_env(self, **extra):
        return self.env(DISPLAY=self.xvfb.display, MUREVAL_DESKTOP="x11", **extra)


class AgentCase(_AgentRunner):
    """The misbehaving server with an image and a document for each source;
    the settings name the custom source at its /image."""

    PROGRAMS = (("MUREVAL_AGENT", AGENT), ("MUREVAL_SETTINGS", SETTINGS_TOOL))

    @classmethod
    def make_server(cls, folder):
        cls.certificate = make_certificate(folder)
        server = LoopbackServer(tls=cls.certificate, misbehaviours=True)
        server.image = JPEG
        # Documents for the three sources, naming the server's image.
        server.documents["/HPImageArchive.aspx"] = b'{"images":[{"url":"/image/bing"}]}'
        server.documents["/photography/photo-of-the-day/"] = (
            b'<meta property="og:image" content="%s"/>' % server.url("/image/ng").encode())
        server.documents["/r/wallpapers/top.json"] = (
            b'{"data":{"children":[{"data":{"url":"%s","ups":1}}]}}'
            % server.url("/image/top.jpg").encode())
        return server

    def setUp(self):
        super().setUp()
        self.downloads = os.path.join(self.home, "Pictures", "Mureval")
        self.write_settings()

    def write_settings(self, fmt=plistlib.FMT_XML, **values):
        """The settings file: the custom source at the server's /image, no
        repeats and no waits, the downloads folder of the test; `values`
        override or add keys (None removes one)."""
        settings = {"WallpaperSource": "Other ...",
                    "WallpaperSourceCustomURL": self.server.url("/image"),
                    "DownloadsDirectory": self.downloads,
                    "RetryCount": 0, "RetryInterval": 0}
        settings.update(values)
        self.write_plist({k: v for k, v in settings.items() if v is not None}, fmt=fmt)

    # Checks.

    def assertOneEntry(self, data, message):
        self.assertIsNotNone(
            re.fullmatch(STAMP_BYTES + re.escape(message.encode()) + b"\n", data),
            "want one entry %r, got %r" % (message, data))

    def assertRunEnds(self, run, status, stderr_message=None):
        """Exit status and console: at most the one error entry given."""
        self.assertEqual(run.status, status, run.stderr)
        self.assertEqual(run.stdout, b"")
        if stderr_message is None:
            self.assertEqual(run.stderr, b"")
        else:
            self.assertOneEntry(run.stderr, stderr_message)
