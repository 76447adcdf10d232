#!/usr/bin/python3
"""A small HTTP(S) server on 127.0.0.1 for the HTTP client tests.

Usage: http_test_server.py LOG_FILE [CERT_FILE KEY_FILE]
Prints "PORT <n>" on its first line once it listens. Every request target is
appended to LOG_FILE, one per line, before the response is sent.

Routes:
  /ok                 200 "hello"
  /empty              200 with a 0-byte body
  /status/<n>         status n with a short body
  /redirect/<n>       302 to /redirect/<n-1>; /redirect/0 is 200 "done"
  /to-file            302 to file:///etc/hostname
  /stall              200, announces 100 bytes, then sends nothing
  /plain/<n>          200 with n bytes "a", Content-Length set
  /gzip/<n>           200 with n bytes "a", gzip-encoded
  /deflate/<n>        the same, deflate-encoded (zlib)
  /gzip-gzip/<n>      the same, gzip-encoded twice ("gzip, gzip")
  /trickle/<r>/<s>    200 with r * s bytes "t", Content-Length set, sent at
                      r bytes a second (a tenth of them every 0.1 s; r a
                      multiple of 10)
  /user-agent         200 with the User-Agent header as the body
  http://...          (a proxy request) 200 "proxied " + the target
"""

import gzip
import http.server
import zlib
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(self.server.log_path, "a") as log:
            log.write(self.path + "\n")
        path = self.path
        if path.startswith("http://"):
            return self.reply(200, b"proxied " + path.encode())
        parts = path.strip("/").split("/")
        if path == "/ok":
            return self.reply(200, b"hello")
        if path == "/empty":
            return self.reply(200)
        if path == "/user-agent":
            return self.reply(200, self.headers.get("User-Agent", "").encode())
        if path == "/to-file":
            return self.reply(302, b"", [("Location", "file:///etc/hostname")])
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
            return None
        if len(parts) == 3 and parts[0] == "trickle" and parts[1].isdigit() and parts[2].isdigit():
            return self.trickle(int(parts[1]), int(parts[2]))
        if len(parts) == 2 and parts[1].isdigit():
            n = int(parts[1])
            if parts[0] == "status":
                return self.reply(n, b"status body")
            if parts[0] == "redirect":
                if n == 0:
                    return self.reply(200, b"done")
                return self.reply(302, b"", [("Location", "/redirect/%d" % (n - 1))])
            if parts[0] == "plain":
                return self.reply(200, b"a" * n)
            if parts[0] == "gzip":
                return self.reply(200, gzip.compress(b"a" * n), [("Content-Encoding", "gzip")])
            if parts[0] == "deflate":
                return self.reply(200, zlib.compress(b"a" * n), [("Content-Encoding", "deflate")])
            if parts[0] == "gzip-gzip":
                return self.reply(200, gzip.compress(gzip.compress(b"a" * n)),
                                  [("Content-Encoding", "gzip, gzip")])
        return self.reply(404, b"no such route")

    def trickle(self, rate, seconds):
        self.send_response(200)
        self.send_header("Content-Length", str(rate * seconds))
        self.end_headers()
        piece = b"t" * (rate // 10)
        try:
            for _ in range(10 * seconds):
                self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass  # the client gave up


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = sys.argv[1]
    if len(sys.argv) == 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test closes our standard input or kills us.
    sys.stdin.read()


if __name__ == "__main__":
    main()
