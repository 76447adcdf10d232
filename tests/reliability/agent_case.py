"""Shared fixture of the reliability tests that drive the built programs.

Each test gets a fresh home folder under a class-wide temporary folder, a
settings file written with plistlib, and a clean environment (TZ=UTC, no
desktop, no proxy). The programs come from $MUREVAL_AGENT and
$MUREVAL_SETTINGS (set by ctest).
"""

import dataclasses
import hashlib
import os
import plistlib
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from fault_server import FaultServer, make_certificate

AGENT = os.environ.get("MUREVAL_AGENT", "")
SETTINGS_TOOL = os.environ.get("MUREVAL_SETTINGS", "")

# One entry as the log writer renders it: line feed, the bracketed 23-character
# stamp, one blank, then the message (which holds no line feed in our runs).
STAMP = rb"\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] "
ENTRY = STAMP + rb"[^\n]*"

JPEG = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 4

_PASSED_THROUGH = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


@dataclasses.dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    seconds: float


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


class AgentCase(unittest.TestCase):
    """One fault server per class (HTTP and HTTPS, its certificate in
    CURL_CA_BUNDLE, a document for each source), one home folder per test."""

    @classmethod
    def setUpClass(cls):
        for name, path in (("MUREVAL_AGENT", AGENT), ("MUREVAL_SETTINGS", SETTINGS_TOOL)):
            if not path or not os.access(path, os.X_OK):
                raise RuntimeError("%s must name a built program, got %r" % (name, path))
        cls._class_tmp = tempfile.TemporaryDirectory(prefix="mureval-rel-")
        cls.certificate = make_certificate(cls._class_tmp.name, "server", "127.0.0.1",
                                           "IP:127.0.0.1")
        cls.server = FaultServer(tls=cls.certificate)
        cls.server.image = JPEG
        # Documents for the three sources, naming the server's image.
        cls.server.documents["/HPImageArchive.aspx"] = b'{"images":[{"url":"/image/bing"}]}'
        cls.server.documents["/photography/photo-of-the-day/"] = (
            b'<meta property="og:image" content="%s"/>' % cls.server.url("/image/ng").encode())
        cls.server.documents["/r/wallpapers/top.json"] = (
            b'{"data":{"children":[{"data":{"url":"%s","ups":1}}]}}'
            % cls.server.url("/image/top.jpg").encode())

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls._class_tmp.cleanup()

    def setUp(self):
        self.server.forget()
        self.home = tempfile.mkdtemp(prefix="home-", dir=self._class_tmp.name)
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.config = os.path.join(self.home, ".config")
        self.state = os.path.join(self.home, ".local", "state")
        self.downloads = os.path.join(self.home, "Pictures", "Mureval")
        self.log_folder = os.path.join(self.state, "Logs", "mureval")
        self.stdout_log = os.path.join(self.log_folder, "mureval.stdout.log")
        self.stderr_log = os.path.join(self.log_folder, "mureval.stderr.log")
        self.settings_file = os.path.join(self.config, "mureval", "com.mureval.plist")
        os.makedirs(self.state)
        self.write_settings()

    # Settings and environment.

    def write_settings(self, fmt=plistlib.FMT_XML, **values):
        """The settings file: the custom source at the server's /image, no
        repeats and no waits, the downloads folder of the test; `values`
        override or add keys (None removes one)."""
        settings = {"WallpaperSource": "Other ...",
                    "WallpaperSourceCustomURL": self.server.url("/image"),
                    "DownloadsDirectory": self.downloads,
                    "RetryCount": 0, "RetryInterval": 0}
        settings.update(values)
        settings = {k: v for k, v in settings.items() if v is not None}
        os.makedirs(os.path.dirname(self.settings_file), exist_ok=True)
        with open(self.settings_file, "wb") as f:
            plistlib.dump(settings, f, fmt=fmt)

    def env(self, **extra):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_STATE_HOME": self.state,
            "TZ": "UTC",
            "LANG": "C.UTF-8",
            "CURL_CA_BUNDLE": self.certificate[0],
            "MUREVAL_BING_HOST": self.server.host,
            "MUREVAL_NATGEO_HOST": self.server.host,
            "MUREVAL_REDDIT_HOST": self.server.host,
        }
        env.update({k: os.environ[k] for k in _PASSED_THROUGH if k in os.environ})
        env.update(extra)
        return env

    # Programs.

    def start_agent(self, *args, env=None, **popen):
        return subprocess.Popen([AGENT, *args], env=env or self.env(), cwd=self.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **popen)

    def finish(self, proc, started, timeout=60):
        """Waits for `proc` (a Popen with pipes) and returns its Run."""
        try:
            stdout, stderr = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise
        return Run(proc.returncode, stdout, stderr, time.monotonic() - started)

    def run_agent(self, *args, env=None, timeout=60, **popen):
        started = time.monotonic()
        return self.finish(self.start_agent(*args, env=env, **popen), started, timeout)

    def run_settings(self, *args, timeout=30):
        return subprocess.run([SETTINGS_TOOL, *args], env=self.env(), cwd=self.home,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    # Checks.

    def assertOneEntry(self, data, message):
        self.assertIsNotNone(re.fullmatch(STAMP + re.escape(message.encode()) + b"\n", data),
                             "want one entry %r, got %r" % (message, data))

    def assertRunEnds(self, run, status, stderr_message=None):
        """Exit status and console: at most the one error entry given."""
        self.assertEqual(run.status, status, run.stderr)
        self.assertEqual(run.stdout, b"")
        if stderr_message is None:
            self.assertEqual(run.stderr, b"")
        else:
            self.assertOneEntry(run.stderr, stderr_message)
