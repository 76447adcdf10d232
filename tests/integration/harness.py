"""Shared fixture for end-to-end runs of the built agent.

Each test gets a fresh home folder (config, state and a Pictures folder named
"Pics" in user-dirs.dirs), a settings file written by the test, the class's
test server for documents and images, and a clean environment with TZ=UTC.
The agent binary comes from $MUREVAL_AGENT (set by ctest).
"""

import dataclasses
import datetime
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

from mureval_server import MurevalServer

AGENT = os.environ.get("MUREVAL_AGENT", "")

# One entry as the log writer renders it: line feed, the 23-character stamp
# in brackets, one blank, then the message.
STAMP = r"\n\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] "

BING_DOCUMENT = "/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US"
NATGEO_PAGE = "/photography/photo-of-the-day/"

# Variables the sanitizer build reads; passed through when ctest sets them.
_PASSED_THROUGH = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


@dataclasses.dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    started: float  # time.time() just before the start
    ended: float    # time.time() just after the exit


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


class AgentTestCase(unittest.TestCase):
    """Base class: one server per class, one home folder per test."""

    @classmethod
    def setUpClass(cls):
        if not AGENT or not os.access(AGENT, os.X_OK):
            raise RuntimeError("MUREVAL_AGENT must name the built mureval binary, got %r" % AGENT)
        cls._class_tmp = tempfile.TemporaryDirectory(prefix="mureval-it-")
        cls.server = MurevalServer(cls._class_tmp.name)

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
        self.pics = os.path.join(self.home, "Pics")
        self.downloads = os.path.join(self.pics, "Mureval")
        self.log_folder = os.path.join(self.state, "Logs", "mureval")
        self.stdout_log = os.path.join(self.log_folder, "mureval.stdout.log")
        self.stderr_log = os.path.join(self.log_folder, "mureval.stderr.log")
        os.makedirs(self.config)
        os.makedirs(self.state)
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Pics"\n')
        self.write_settings()

    # Settings and environment.

    def write_settings(self, config=None, **values):
        """Writes the settings file under `config` (default: the test's
        XDG_CONFIG_HOME); retries default to none, without waits."""
        values.setdefault("RetryCount", 0)
        values.setdefault("RetryInterval", 0)
        folder = os.path.join(config or self.config, "mureval")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "com.mureval.plist"), "wb") as f:
            plistlib.dump(values, f, fmt=plistlib.FMT_XML)

    def agent_env(self, **extra):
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

    def start_agent(self, *args, env=None, umask=0o022):
        return subprocess.Popen([AGENT, *args], env=env or self.agent_env(), umask=umask,
                                cwd=self.home,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run_agent(self, *args, env=None, umask=0o022, timeout=30):
        started = time.time()
        proc = self.start_agent(*args, env=env, umask=umask)
        try:
            stdout, stderr = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise
        return Run(proc.returncode, stdout, stderr, started, time.time())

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
        return self.agent_env(DISPLAY=self.xvfb.display, MUREVAL_DESKTOP="x11", **extra)
