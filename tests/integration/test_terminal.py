"""The agent at a terminal: progress lines under a pseudo-terminal (and none
on pipes or with filelog), --help and --version, and console readers that are
gone before the agent writes."""

import os
import re
import select
import socket
import subprocess
import time
import unittest

import images
from agent_runner import AGENT, BING_DOCUMENT, STAMP_BYTES, DesktopTestCase
from loopback_server import Route

BING_ERROR = "Error: could not download Bing JSON with Daily Image URL."


def closed_port():
    """A local port that nothing listens on."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class TerminalTest(DesktopTestCase):
    def run_at_terminal(self, *args, env=None, timeout=30):
        """Runs the agent with standard error on a pseudo-terminal (standard
        output on a pipe); returns (status, stdout, terminal bytes with the
        terminal's CR LF turned back into LF, seconds)."""
        master, slave = os.openpty()
        started = time.monotonic()
        proc = subprocess.Popen([AGENT, *args], env=env or self.env(), cwd=self.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        seen = b""
        deadline = started + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
            try:
                chunk = os.read(master, 4096) if ready else b""
            except OSError:  # EIO: the agent's end of the terminal is closed
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        try:
            stdout, _ = proc.communicate(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise
        return proc.returncode, stdout, seen.replace(b"\r\n", b"\n"), time.monotonic() - started

    def test_each_failed_attempt_and_the_wait_after_it_are_shown(self):
        self.server.set_routes({BING_DOCUMENT: Route(status=503)})
        self.write_settings(RetryCount=2, RetryInterval=1)
        status, stdout, seen, seconds = self.run_at_terminal()
        self.assertEqual((status, stdout), (1, b""))
        url = "https://%s%s" % (self.server.host, BING_DOCUMENT)
        why = "The requested URL returned error: 503"  # libcurl's words for the status
        lines = (
            "mureval: cannot fetch %s: %s; trying again now, repeat 1 of 2\n"
            "mureval: repeat 1 of 2 failed: %s; trying again in 1 s, repeat 2 of 2\n"
            "mureval: repeat 2 of 2 failed: %s; giving up after a wait of 1 s\n"
            % (url, why, why, why)).encode()
        self.assertIsNotNone(
            re.fullmatch(re.escape(lines) + STAMP_BYTES + re.escape(BING_ERROR.encode()) + b"\n",
                         seen), seen)
        self.assertEqual(len(self.server.requests), 3)
        self.assertGreaterEqual(seconds, 2)

    def test_a_refused_connection_is_told_in_libcurls_words(self):
        port = closed_port()
        url = "http://127.0.0.1:%d/img" % port
        self.write_settings(WallpaperSource="Other ...", WallpaperSourceCustomURL=url,
                            RetryCount=1, RetryInterval=1)
        status, stdout, seen, _ = self.run_at_terminal()
        # No image data ends the run quietly: only the progress lines.
        self.assertEqual((status, stdout), (0, b""))
        # libcurl 8.22 writes the address as 127.0.0.1:PORT, earlier ones as
        # 127.0.0.1 port PORT.
        why = r"Failed to connect to 127\.0\.0\.1(?: port |:)%d [^\n]*" % port
        self.assertRegex(
            seen.decode(),
            r"\Amureval: cannot fetch %s: %s; trying again now, repeat 1 of 1\n"
            r"mureval: repeat 1 of 1 failed: %s; giving up after a wait of 1 s\n\Z"
            % (re.escape(url), why, why))

    def test_a_slow_download_shows_one_progress_line(self):
        body = images.jpeg(64, 64, (1, 2, 3)) + b"\0" * 20000
        self.server.set_routes({"/img": Route(body=body, drip=(2000, 0.2))})
        self.write_settings(WallpaperSource="Other ...",
                            WallpaperSourceCustomURL=self.server.url("/img"))
        status, stdout, seen, seconds = self.run_at_terminal(env=self.desktop_env())
        self.assertEqual(status, 0, seen)
        self.assertGreater(seconds, 1.5)
        total = b"%.1f kB" % (len(body) / 1000)
        # Redrawn in place, ending with the whole body and a line feed.
        match = re.fullmatch(rb"(\rmureval: [^\r\n]*)+\n", seen)
        self.assertIsNotNone(match, seen)
        last = seen.rsplit(b"\r", 1)[1]
        self.assertRegex(last, rb"^mureval: %s of %s \(100%%\), [\d.]+ [k ]?B/s *\n$"
                         % (re.escape(total), re.escape(total)))
        self.assertTrue(stdout.startswith(b"\n["), stdout)

    def test_pipes_and_filelog_keep_the_one_entry(self):
        self.server.set_routes({BING_DOCUMENT: Route(status=503)})
        self.write_settings(RetryCount=1, RetryInterval=0)
        run = self.run_agent()
        self.assertEqual(run.status, 1)
        self.assertConsole(run, stderr=[BING_ERROR])
        os.makedirs(self.log_folder)
        status, stdout, seen, _ = self.run_at_terminal("filelog")
        self.assertEqual((status, stdout, seen), (1, b"", b""))
        with open(self.stderr_log, "rb") as f:
            self.assertIsNotNone(re.fullmatch(STAMP_BYTES + re.escape(BING_ERROR.encode()),
                                              f.read()))

    def test_help_and_version_print_instead_of_a_run(self):
        for word in ("--help", "-h", "--version", "-V"):
            with self.subTest(word):
                run = self.run_agent(word)
                self.assertEqual((run.status, run.stderr), (0, b""))
                if word in ("--help", "-h"):
                    text = run.stdout.decode()
                    self.assertTrue(text.startswith("Usage: mureval [filelog]\n"), text)
                    self.assertIn("Settings:  %s\n" % self.settings_file, text)
                    self.assertIn(os.path.join(self.log_folder, "mureval.stderr.log"), text)
                    self.assertIn(os.path.join(self.pics, "Mureval"), text)
                else:
                    self.assertRegex(run.stdout.decode(), r"\Amureval \d+\.\d+\.\d+\n\Z")
        self.assertEqual(self.server.requests, [])
        self.assertFalse(os.path.exists(self.pics))

    def run_with_gone_reader(self, stream, env=None):
        """The agent's status when `stream` ("stdout" or "stderr") is a pipe
        whose reader closed before the start."""
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            proc = subprocess.run([AGENT], env=env or self.env(), cwd=self.home,
                                  stdin=subprocess.DEVNULL, timeout=30,
                                  **{stream: write_end,
                                     ("stderr" if stream == "stdout" else "stdout"):
                                     subprocess.DEVNULL})
        finally:
            os.close(write_end)
        return proc.returncode

    def test_a_gone_console_reader_never_changes_the_status(self):
        self.server.set_routes({"/img": Route(body=images.jpeg(8, 8, (4, 5, 6))),
                                BING_DOCUMENT: Route(status=503)})
        custom = {"WallpaperSource": "Other ...",
                  "WallpaperSourceCustomURL": self.server.url("/img")}
        cases = [("success entry", custom, self.desktop_env(), 0),
                 ("error entry", {}, self.env(), 1)]
        for name, settings, env, want in cases:
            self.write_settings(**settings)
            self.assertEqual(self.run_agent(env=env).status, want, name)
            for stream in ("stdout", "stderr"):
                with self.subTest(name, closed=stream):
                    self.assertEqual(self.run_with_gone_reader(stream, env), want)


if __name__ == "__main__":
    unittest.main()
