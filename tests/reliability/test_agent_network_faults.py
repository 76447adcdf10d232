"""The built agent against a misbehaving server. An image download without
data ends the run quietly (status 0, no entry, no folder made); a document
download without data ends the source with its one message (status 1). Each
after exactly 1 + RetryCount attempts, counted at the server.

The stalls (a server that never answers or drips) are left to the in-process
tests, which shorten the client's stall limit; the agent keeps its 60 s."""

import os
import socket
import subprocess
import time
import unittest

from agent_runner import AGENT, BING_DOCUMENT, NATGEO_PAGE, AgentCase
from loopback_server import LoopbackServer, Route, gzip_zeros, make_certificate

REPEATS = 2
# Sanitizers add shadow memory and quarantine; there only the outcome is checked.
SANITIZED = "ASAN_OPTIONS" in os.environ


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AgentNetworkFaultsTest(AgentCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The class's server has the trusted certificate (in CURL_CA_BUNDLE);
        # these two have one for another name and one that is not trusted.
        folder = cls._class_tmp.name
        other = make_certificate(folder, "other", "other.test", "DNS:other.test")
        untrusted = make_certificate(folder, "untrusted", "127.0.0.1", "IP:127.0.0.1")
        cls.other_bundle = other[0]
        cls.tls_other = LoopbackServer(tls=other, misbehaviours=True)
        cls.tls_untrusted = LoopbackServer(tls=untrusted, misbehaviours=True)

    @classmethod
    def tearDownClass(cls):
        for server in (cls.tls_other, cls.tls_untrusted):
            server.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        for server in (self.tls_other, self.tls_untrusted):
            server.forget()

    def test_image_download_faults_end_the_run_quietly(self):
        # (name, server, target, requests per attempt, CA bundle)
        cases = [
            ("refused connection", None, None, 0, None),
            ("reset in the body", self.server, "/reset/5000", 1, None),
            ("body shorter than its length", self.server, "/short/5000", 1, None),
            ("500", self.server, "/status/500", 1, None),
            ("503", self.server, "/status/503", 1, None),
            ("429", self.server, "/status/429", 1, None),
            ("redirect loop", self.server, "/loop", 11, None),
            ("chain of 11 redirects", self.server, "/chain/11", 11, None),
            ("redirect to file://", self.server, "/to-file", 1, None),
            ("redirect to ftp://", self.server, "/to-ftp", 1, None),
            ("redirect to gopher://", self.server, "/to-gopher", 1, None),
            ("certificate for another name", self.tls_other, "/image", 0, self.other_bundle),
            ("self-signed, not in the bundle", self.tls_untrusted, "/image", 0, None),
        ]
        for name, server, target, per_attempt, bundle in cases:
            with self.subTest(name):
                self.server.forget()
                if server is None:
                    url = "http://127.0.0.1:%d/image" % closed_port()
                else:
                    server.forget()
                    url = server.url(target, tls=server is not self.server)
                self.write_settings(WallpaperSourceCustomURL=url, RetryCount=REPEATS)
                run = self.run_agent(env=self.env(CURL_CA_BUNDLE=bundle or self.certificate[0]))
                self.assertRunEnds(run, 0)
                self.assertLess(run.seconds, 20)
                self.assertFalse(os.path.exists(self.downloads))
                if server is not None:
                    attempts = 1 + REPEATS
                    self.assertEqual(len(server.requests), attempts * per_attempt)
                    self.assertEqual(server.connections, attempts * max(per_attempt, 1))

        # The same set-up with a working answer stores the image, so the
        # rows above fail for their fault alone.
        self.write_settings(WallpaperSourceCustomURL=self.server.url("/image", tls=True),
                            RetryCount=REPEATS)
        run = self.run_agent()
        self.assertEqual(run.status, 1)  # no desktop in this session
        self.assertEqual(len(os.listdir(self.downloads)), 1)

    def test_document_faults_end_the_source_with_its_message(self):
        cases = [
            ("Bing over TLS for another name", {},
             {"MUREVAL_BING_HOST": self.tls_other.host, "CURL_CA_BUNDLE": self.other_bundle},
             self.tls_other, 0, "Error: could not download Bing JSON with Daily Image URL."),
            ("National Geographic refused",
             {"WallpaperSource": "National Geographic"},
             {"MUREVAL_NATGEO_HOST": "127.0.0.1:%d" % closed_port()}, None, 0,
             "Error: could not download National Geo webpage to fetch image URL"),
            ("Reddit 503", {"WallpaperSource": "Reddit",
                            "WallpaperSourceCustomSubreddit": "/status/503"},
             {}, self.server, 1, "Error: could not download Reddit JSON with posts list."),
            ("Reddit reset", {"WallpaperSource": "Reddit",
                              "WallpaperSourceCustomSubreddit": "/reset/10"},
             {}, self.server, 1, "Error: could not download Reddit JSON with posts list."),
        ]
        for name, settings, env, server, per_attempt, message in cases:
            with self.subTest(name):
                self.server.forget()
                self.tls_other.forget()
                settings.setdefault("WallpaperSource", "Bing Daily Image")
                self.write_settings(RetryCount=REPEATS, **settings)
                run = self.run_agent(env=self.env(**env))
                self.assertRunEnds(run, 1, message)
                self.assertFalse(os.path.exists(self.downloads))
                if server is not None:
                    attempts = 1 + REPEATS
                    self.assertEqual(len(server.requests), attempts * per_attempt)
                    self.assertEqual(server.connections, attempts)
                    self.assertFalse(any(r.target == "/image" for r in server.requests))

    def run_measured(self):
        """Runs the agent; returns (Run, its peak resident MiB). Measured by
        time(1): a child forked from this Python would start with the test's
        own resident memory as its peak."""
        report = os.path.join(self.home, "time.txt")
        started = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report, AGENT],
                                env=self.env(), cwd=self.home, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        run = self.finish(proc, started)
        with open(report) as f:
            return run, int(f.read().split()[-1]) / 1024

    def test_gzip_body_over_the_limit_is_no_data_in_bounded_memory(self):
        # 4 GiB of zeros in about 4 MB of gzip: the agent's 512 MiB limit
        # counts decoded bytes, so it stops early, and its buffer never grows
        # past that limit.
        size = 4 << 30
        gzip_zeros(size)  # made before the clock starts
        self.write_settings(WallpaperSourceCustomURL=self.server.url("/gzip/%d" % size))
        run, peak = self.run_measured()
        self.assertRunEnds(run, 0)
        self.assertLess(run.seconds, 30)
        if not SANITIZED:
            self.assertLess(peak, 512 + 48)
        self.assertEqual(len(self.server.requests), 1)
        self.assertFalse(os.path.exists(self.downloads))

    def test_documents_over_their_limit_end_the_source_in_little_memory(self):
        # A source's document may hold a few MiB: a longer one, also when it
        # arrives compressed, is no data, so the parsers never see it.
        bing_array = b'{"images":[{"url":"/image/bing"}],"x":[' + b"1," * (10 << 20) + b"1]}"
        cases = [
            ("Bing JSON of 1 GiB in 1 MiB of gzip", "Bing Daily Image", BING_DOCUMENT,
             Route(body=gzip_zeros(1 << 30), headers={"Content-Encoding": "gzip"}),
             "Error: could not download Bing JSON with Daily Image URL."),
            ("Bing JSON with a 20 MB array", "Bing Daily Image", BING_DOCUMENT,
             Route(body=bing_array),
             "Error: could not download Bing JSON with Daily Image URL."),
            ("National Geographic page of one 20 MB line", "National Geographic", NATGEO_PAGE,
             Route(body=b'<meta property="og:image" content="/image/ng"/>' + b"a" * (20 << 20)),
             "Error: could not download National Geo webpage to fetch image URL"),
        ]
        for name, source, target, route, message in cases:
            with self.subTest(name):
                self.server.set_routes({target: route})
                self.write_settings(WallpaperSource=source)
                run, peak = self.run_measured()
                self.assertRunEnds(run, 1, message)
                if not SANITIZED:
                    self.assertLess(peak, 64)
                self.assertEqual([r.path for r in self.server.requests], [target.split("?")[0]])
                self.assertFalse(os.path.exists(self.downloads))

if __name__ == "__main__":
    unittest.main()
