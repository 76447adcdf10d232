"""The built agent against a misbehaving server. An image download without
data ends the run quietly (status 0, no entry, no folder made); a document
download without data ends the source with its one message (status 1). Each
after exactly 1 + RetryCount attempts, counted at the server.

The stalls (a server that never answers or drips) are left to the in-process
tests, which shorten the client's stall limit; the agent keeps its 60 s."""

import os
import socket
import time
import unittest

from agent_runner import AgentCase
from loopback_server import LoopbackServer, gzip_zeros, make_certificate

REPEATS = 2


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

    def test_gzip_body_over_the_limit_is_no_data_in_bounded_memory(self):
        # 4 GiB of zeros in about 4 MB of gzip: the agent's 512 MiB limit
        # counts decoded bytes, so it stops early, and its memory stays near
        # that limit (a growing buffer briefly holds its old and new copy).
        size = 4 << 30
        gzip_zeros(size)  # made before the clock starts
        self.write_settings(WallpaperSourceCustomURL=self.server.url("/gzip/%d" % size))
        started = time.monotonic()
        proc = self.start_agent()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        stdout, stderr = proc.stdout.read(), proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        self.assertEqual((proc.returncode, stdout, stderr), (0, b"", b""))
        self.assertLess(time.monotonic() - started, 30)
        self.assertLess(usage.ru_maxrss * 1024, 2 << 30)
        self.assertEqual(len(self.server.requests), 1)
        self.assertFalse(os.path.exists(self.downloads))


if __name__ == "__main__":
    unittest.main()
