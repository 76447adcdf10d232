"""The test support on its own: the loopback server (one port for HTTP and
HTTPS, routes, recording) and the agent runner's checks."""

import http.client
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import agent_runner
from loopback_server import LoopbackServer, Route, make_certificate


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        cls.server = LoopbackServer(tls=make_certificate(cls._tmp.name))
        cls.tls = ssl.create_default_context(cafile=cls.server.ca_bundle)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls._tmp.cleanup()

    def get(self, target, tls=False, headers=None):
        """(status, body) of one GET, read to the end."""
        if tls:
            conn = http.client.HTTPSConnection("127.0.0.1", self.server.port,
                                               context=self.tls, timeout=10)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        try:
            conn.request("GET", target, headers=headers or {})
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def test_plain_and_tls_share_one_port(self):
        self.server.set_routes({"/a?x=1&y=2": Route(body=b"alpha"),
                                "/b": Route(status=201, body=b"beta")})
        self.assertEqual(self.get("/a?x=1&y=2", tls=True), (200, b"alpha"))
        self.assertEqual(self.get("/b?anything", tls=False, headers={"X-Probe": "7"}),
                         (201, b"beta"))
        first, second = self.server.requests
        self.assertEqual((first.method, first.path, first.query, first.tls),
                         ("GET", "/a", "x=1&y=2", True))
        self.assertEqual((second.target, second.tls, second.header("x-probe")),
                         ("/b?anything", False, "7"))

    def test_curl_trusts_the_certificate_through_ca_bundle(self):
        self.server.set_routes({"/c": Route(body=b"gamma")})
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "CURL_CA_BUNDLE": self.server.ca_bundle}
        out = subprocess.run(["curl", "-sS", "--noproxy", "*", self.server.url("/c", tls=True)],
                             env=env, capture_output=True, timeout=20)
        self.assertEqual((out.returncode, out.stdout), (0, b"gamma"), out.stderr)
        untrusted = subprocess.run(
            ["curl", "-sS", "--noproxy", "*", "--cacert", "/dev/null",
             self.server.url("/c", tls=True)], env=env, capture_output=True, timeout=20)
        self.assertNotEqual(untrusted.returncode, 0)

    def test_route_lookup(self):
        self.server.set_routes({
            "/p?exact": Route(body=b"exact"),
            "/p": Route(body=b"any query"),
            "/seq": [Route(status=503), Route(status=403), Route(body=b"third")],
        })
        cases = [
            ("/p?exact", (200, b"exact")),
            ("/p?other", (200, b"any query")),
            ("/p", (200, b"any query")),
            ("/seq", (503, b"")),
            ("/seq", (403, b"")),
            ("/seq", (200, b"third")),
            ("/seq", (200, b"third")),
            ("/missing", (404, b"not found\n")),
        ]
        for target, want in cases:
            with self.subTest(target=target):
                self.assertEqual(self.get(target), want)
        self.server.set_routes({})
        self.assertEqual(self.server.requests, [])

    def test_delay_and_drip_slow_the_answer_but_keep_the_body(self):
        body = bytes(range(256)) * 4
        self.server.set_routes({"/delay": Route(body=body, delay=0.3),
                                "/drip": Route(body=body, drip=(256, 0.1))})
        for target in ("/delay", "/drip"):
            with self.subTest(target=target):
                start = time.monotonic()
                self.assertEqual(self.get(target, tls=True), (200, body))
                self.assertGreaterEqual(time.monotonic() - start, 0.3)

    def test_reset_breaks_the_transfer(self):
        self.server.set_routes({"/head": Route(body=b"x" * 1000, reset=-1),
                                "/part": Route(body=b"x" * 1000, reset=10)})
        for target in ("/head", "/part"):
            with self.subTest(target=target):
                with self.assertRaises((ConnectionError, http.client.HTTPException)):
                    self.get(target)

    def test_gate_holds_answers_until_released(self):
        gate = threading.Event()
        self.server.set_routes({"/g": Route(body=b"go", gate=gate)})
        results = []
        threads = [threading.Thread(target=lambda: results.append(self.get("/g")))
                   for _ in range(3)]
        for t in threads:
            t.start()
        self.assertTrue(self.server.wait_for_gate(3))
        self.assertEqual(results, [])
        gate.set()
        for t in threads:
            t.join(10)
        self.assertEqual(results, [(200, b"go")] * 3)

    def test_a_silent_client_does_not_block_others(self):
        self.server.set_routes({"/s": Route(body=b"ok")})
        idle = socket.create_connection(("127.0.0.1", self.server.port))
        try:
            self.assertEqual(self.get("/s", tls=True), (200, b"ok"))
        finally:
            idle.close()


class AgentRunnerTest(unittest.TestCase):
    """The checks the agent tests lean on, against bytes made here."""

    def test_entry_check_wants_exact_bytes(self):
        run = agent_runner.Run(0, b"", b"", time.time() - 1, time.time())
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(run.started)) + ".123"
        entry = ("\n[%s] Error (a%%b)" % stamp).encode()
        check = agent_runner.AgentTestCase("setUp")
        check.assertEntries(entry + b"\n", ["Error (a%b)"], run, console=True)
        check.assertEntries(entry * 2, ["Error (a%b)"] * 2, run, console=False)
        bad = [
            (entry, True),                       # console entry without its line feed
            (entry + b"\n", False),             # file entry with a line feed
            (entry.replace(b".123", b".12"), False),
            (entry.replace(b"Error", b"error"), False),
            (entry.replace(stamp[:4].encode(), b"1999"), False),  # stamp outside the run
        ]
        for data, console in bad:
            with self.subTest(data=data):
                with self.assertRaises(AssertionError):
                    check.assertEntries(data, ["Error (a%b)"], run, console=console)

    def test_xvfb_root_pixel_reads_what_was_drawn(self):
        xvfb = agent_runner.Xvfb()
        try:
            subprocess.run(["xsetroot", "-solid", "#123456", "-display", xvfb.display],
                           check=True, timeout=20)
            self.assertEqual(xvfb.root_pixel(0, 0), (0x12, 0x34, 0x56))
            self.assertEqual(xvfb.root_pixel(1279, 719), (0x12, 0x34, 0x56))
        finally:
            xvfb.close()


if __name__ == "__main__":
    unittest.main()
