"""A local HTTP and HTTPS test server for driving the agent end to end.

One listening socket on 127.0.0.1 answers both plain HTTP and TLS: the first
byte of each connection is peeked, and a TLS handshake (0x16) is wrapped with
the server's certificate before the request is read. Answers come from a route
table set by the test; every request is recorded.

    with MurevalServer(cert_dir) as server:
        server.set_routes({"/doc?x=1": Route(body=b"{}"),
                           "/img": [Route(status=503), Route(body=jpeg)]})
        ... server.host ... server.requests ...

Standard library only, so it runs under Debian's /usr/bin/python3 as it is.
Run as a program it serves a JSON route file until it is stopped (see main).
"""

import dataclasses
import http.server
import json
import os
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

TLS_HANDSHAKE = 0x16


def make_certificate(folder):
    """Makes a one-day self-signed certificate for 127.0.0.1 in `folder`.

    Returns (certificate path, key path). The certificate doubles as the CA
    bundle a client is told to trust.
    """
    cert = os.path.join(folder, "server.crt")
    key = os.path.join(folder, "server.key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-days", "1", "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


@dataclasses.dataclass
class Route:
    """One answer.

    delay: seconds to wait before the status line.
    gate: a threading.Event the answer waits for (after the request is recorded).
    drip: (bytes, seconds): send the body in pieces of that size, pausing after each.
    reset: None, or the number of body bytes to send before the connection is
           torn down with a TCP reset (0: right after the headers; -1: before
           the status line).
    length: the Content-Length to announce; None means the body's length.
    """
    status: int = 200
    body: bytes = b""
    headers: dict = dataclasses.field(default_factory=dict)
    delay: float = 0.0
    gate: threading.Event = None
    drip: tuple = None
    reset: int = None
    length: int = None


@dataclasses.dataclass
class Request:
    method: str
    target: str    # path and query exactly as sent
    path: str
    query: str     # text after "?", "" when none
    headers: list  # (name, value) pairs in the order received
    tls: bool
    time: float    # time.time() when the request line arrived

    def header(self, name):
        """The first value of header `name` (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


NOT_FOUND = Route(status=404, body=b"not found\n",
                  headers={"Content-Type": "text/plain"})


class _Reset(Exception):
    """Raised inside a handler once it has torn the connection down."""


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MurevalTestServer/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _answer(self):
        server = self.server.owner
        target = self.path
        split = urllib.parse.urlsplit(target)
        server._record(Request(
            method=self.command, target=target, path=split.path, query=split.query,
            headers=list(self.headers.items()), tls=isinstance(self.connection, ssl.SSLSocket),
            time=time.time()))
        route = server._route_for(target, split.path)
        if route.gate is not None:
            server._gate_waiting(+1)
            try:
                route.gate.wait()
            finally:
                server._gate_waiting(-1)
        if route.delay:
            time.sleep(route.delay)
        if route.reset == -1:
            self._reset()
        self.send_response(route.status)
        for name, value in route.headers.items():
            self.send_header(name, value)
        length = len(route.body) if route.length is None else route.length
        self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        body = route.body if self.command != "HEAD" else b""
        if route.reset is not None and route.reset >= 0:
            self.wfile.write(body[:route.reset])
            self._reset()
        if route.drip:
            size, pause = route.drip
            for start in range(0, len(body), size):
                self.wfile.write(body[start:start + size])
                time.sleep(pause)
        else:
            self.wfile.write(body)

    def _reset(self):
        sock = self.connection
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
        raise _Reset()

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = _answer


class _SocketServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def finish_request(self, request, client_address):
        # Runs on the connection's own thread, so a slow client never holds up
        # the accept loop while its first byte is awaited.
        conn = request
        try:
            request.settimeout(30)
            first = request.recv(1, socket.MSG_PEEK)
            if not first:
                return
            if first[0] == TLS_HANDSHAKE:
                conn = self.owner._tls.wrap_socket(request, server_side=True)
            _Handler(conn, client_address, self)
        except (_Reset, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            if conn is not request:
                try:
                    conn.close()
                except OSError:
                    pass


class MurevalServer:
    """The server; starts listening on construction, on an ephemeral port."""

    def __init__(self, cert_dir, routes=None):
        cert, key = make_certificate(cert_dir)
        self.ca_bundle = cert
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert, key)
        self._lock = threading.Condition()
        self._requests = []
        self._routes = {}
        self._served = {}
        self._waiting = 0
        self.set_routes(routes or {})
        self._server = _SocketServer(("127.0.0.1", 0), _Handler)
        self._server.owner = self
        self.port = self._server.server_address[1]
        self.host = "127.0.0.1:%d" % self.port
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def url(self, target, tls=False):
        return "%s://%s%s" % ("https" if tls else "http", self.host, target)

    # Routes.

    def set_routes(self, routes):
        """Replaces the table and forgets recorded requests.

        A key is a request target: "/path?query" matches exactly that target,
        "/path" matches that path with any query unless an exact key wins. A
        value is a Route, or a list of Routes answered in turn (the last one
        repeats). Unknown targets get 404.
        """
        with self._lock:
            self._routes = dict(routes)
            self._served = {}
            self._requests = []

    def _route_for(self, target, path):
        with self._lock:
            key = target if target in self._routes else path
            value = self._routes.get(key, NOT_FOUND)
            if isinstance(value, Route):
                return value
            index = self._served.get(key, 0)
            self._served[key] = index + 1
            return value[min(index, len(value) - 1)]

    # Requests.

    def _record(self, request):
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()

    def _gate_waiting(self, delta):
        with self._lock:
            self._waiting += delta
            self._lock.notify_all()

    @property
    def requests(self):
        """A copy of every request since the last set_routes, in arrival order."""
        with self._lock:
            return list(self._requests)

    def wait_for_gate(self, count, timeout=10.0):
        """Waits until `count` answers stand at their gates; False on timeout."""
        with self._lock:
            return self._lock.wait_for(lambda: self._waiting >= count, timeout)


def _route_from_json(spec):
    body = spec.get("body", "").encode()
    if "body_file" in spec:
        with open(spec["body_file"], "rb") as f:
            body = f.read()
    if "body_hex" in spec:
        body = bytes.fromhex(spec["body_hex"])
    return Route(status=spec.get("status", 200), body=body, headers=spec.get("headers", {}),
                 delay=spec.get("delay", 0.0),
                 drip=tuple(spec["drip"]) if "drip" in spec else None,
                 reset=spec.get("reset"), length=spec.get("length"))


def main(argv):
    """mureval_server.py ROUTES.json CERT_DIR

    ROUTES.json maps request targets to an object (status, body | body_file |
    body_hex, headers, delay, drip, reset, length) or a list of them. Prints
    the port and the CA bundle path on one line each, then serves until killed.
    """
    if len(argv) != 3:
        sys.stderr.write(main.__doc__)
        return 2
    with open(argv[1]) as f:
        table = json.load(f)
    routes = {target: ([_route_from_json(s) for s in spec] if isinstance(spec, list)
                       else _route_from_json(spec))
              for target, spec in table.items()}
    server = MurevalServer(argv[2], routes)
    print(server.port, flush=True)
    print(server.ca_bundle, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
