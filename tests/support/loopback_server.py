#!/usr/bin/python3
"""The HTTP and HTTPS test server on 127.0.0.1 that the agent's tests fetch from.

One listening socket answers both plain HTTP and TLS: the first byte of each
connection is peeked, and a TLS handshake (0x16) is wrapped with the server's
certificate before the request is read. HTTP/1.1 is spoken by hand over raw
sockets, so that an answer can break the protocol where a test wants it.
Every connection and every request is recorded, so a test can count attempts.

An answer comes, in this order, from:
  the route table     set by the test (set_routes): a Route, or a list of
                      Routes answered in turn; see set_routes
  `documents`         200 with the document whose key is the whole path
  the misbehaviours   only when the server is made with misbehaviours=True
                      (the first two components of the path decide, so
                      "/status/503/x" is "/status/503"; the query is ignored):
    /image, /image/...  the server's `image` bytes, in pieces of `image_chunk`
                        bytes with `image_pause` seconds after each (when set)
    /status/<code>      that status with a short body
    /reset/<n>          announces 100000 bytes, sends n, then a TCP reset
    /short/<n>          announces n + 1000 bytes, sends n, then closes
    /silent             reads the request and never answers
    /drip/<seconds>     announces 100 bytes, sends one every <seconds>
    /loop               302 to itself
    /chain/<n>          302 to /chain/<n-1>; /chain/0 answers 200 "end"
    /to-file, /to-ftp, /to-gopher
                        302 to file:///etc/passwd, or to ftp:// or gopher://
                        on this server's own port (so a followed redirect
                        would show as one more connection)
    /big/<n>            200 with n bytes and their Content-Length
    /chunked/<n>        200 with n bytes, chunked, no length announced
    /gzip/<n>           200, Content-Encoding gzip, decoding to n zero bytes
Anything else is 404.

    server = LoopbackServer(tls=make_certificate(folder))
    server.set_routes({"/doc?x=1": Route(body=b"{}"),
                       "/img": [Route(status=503), Route(body=jpeg)]})
    ... server.host ... server.requests ...

As a program, for tests in other languages (see main):
    loopback_server.py routes ROUTES.json CERT_DIR
    loopback_server.py faults LOG_FILE [CERT KEY]
Standard library only, so it runs under Debian's /usr/bin/python3 as it is.
"""

import dataclasses
import http
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib

TLS_HANDSHAKE = 0x16


def make_certificate(folder, name="server", common_name="127.0.0.1", alt_name="IP:127.0.0.1"):
    """A one-day self-signed certificate in `folder`; returns (cert path, key
    path). `alt_name` is a subjectAltName such as "IP:127.0.0.1" or
    "DNS:x.test". The certificate doubles as the CA bundle a client trusts."""
    cert = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-subj", "/CN=" + common_name, "-addext", "subjectAltName=" + alt_name,
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


@dataclasses.dataclass
class Route:
    """One answer of the route table.

    delay: seconds to wait before the status line.
    gate: a threading.Event the answer waits for (after the request is recorded).
    drip: (bytes, seconds): send the body in pieces of that size, pausing after each.
    reset: None, or the number of body bytes to send (dripped, when drip is
           given) before the connection is torn down with a TCP reset (0: right
           after the headers; -1: before the status line).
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
    target: str    # path and query as sent, decoded as Latin-1 so that every byte survives
    path: str
    query: str     # text after "?", "" when none
    headers: list  # (name, value) pairs in the order received
    tls: bool
    time: float    # time.time() when the request head had arrived

    def header(self, name):
        """The first value of header `name` (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


NOT_FOUND = Route(status=404, body=b"not found\n", headers={"Content-Type": "text/plain"})


class _Gone(Exception):
    """The connection was torn down on purpose."""


def _head(status, length=None, headers=()):
    try:
        reason = http.HTTPStatus(status).phrase
    except ValueError:
        reason = "Status"
    lines = ["HTTP/1.1 %d %s" % (status, reason), "Connection: close"]
    if length is not None:
        lines.append("Content-Length: %d" % length)
    lines += ["%s: %s" % h for h in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def _send(conn, status, body=b"", headers=()):
    conn.sendall(_head(status, len(body), headers) + body)


def _reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()
    raise _Gone()


def _read_request(conn, tls):
    """The Request whose head arrives on `conn`; None when the client sends none."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk or len(data) > 1 << 20:
            return None
        data += chunk
    lines = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    method = parts[0]
    target = parts[1] if len(parts) >= 2 else ""
    headers = [tuple(s.strip() for s in line.split(":", 1)) for line in lines[1:] if ":" in line]
    split = urllib.parse.urlsplit(target)
    return Request(method, target, split.path, split.query, headers, tls, time.time())


class LoopbackServer:
    """Listens on construction on an ephemeral port of 127.0.0.1. `tls` is a
    (certificate, key) pair for HTTPS beside plain HTTP; `log_path` a file
    that gets "CONNECT" for each connection, "<METHOD> <target>" for each
    request and "SENT /image" for each image body sent whole."""

    def __init__(self, tls=None, routes=None, misbehaviours=False, log_path=None):
        self.image = b""
        self.image_chunk = 0
        self.image_pause = 0.0
        self.documents = {}
        self.ca_bundle = tls[0] if tls else None
        self._misbehaviours = misbehaviours
        self._log_path = log_path
        self._lock = threading.Condition()
        self._waiting = 0  # answers standing at their gates
        self.set_routes(routes or {})
        self._tls = None
        if tls:
            self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._tls.load_cert_chain(*tls)
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(128)
        self.port = self._sock.getsockname()[1]
        self.host = "127.0.0.1:%d" % self.port
        self._closed = threading.Event()
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def url(self, target, tls=False):
        return "%s://%s%s" % ("https" if tls else "http", self.host, target)

    def close(self):
        self._closed.set()
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # Routes.

    def set_routes(self, routes):
        """Replaces the route table and forgets what was recorded.

        A key is a request target: "/path?query" matches exactly that target,
        "/path" matches that path with any query unless an exact key wins. A
        value is a Route, or a list of Routes answered in turn (the last one
        repeats).
        """
        with self._lock:
            self._routes = dict(routes)
            self._served = {}
            self.forget()

    def _route_for(self, request):
        with self._lock:
            key = request.target if request.target in self._routes else request.path
            value = self._routes.get(key)
            if value is None or isinstance(value, Route):
                return value
            index = self._served.get(key, 0)
            self._served[key] = index + 1
            return value[min(index, len(value) - 1)]

    # Records.

    def forget(self):
        """Forgets the connections, requests and image bodies recorded so far."""
        with self._lock:
            self._connections = 0
            self._requests = []
            self._bodies_sent = []  # time.time() when an /image body was complete

    @property
    def connections(self):
        with self._lock:
            return self._connections

    @property
    def requests(self):
        """A copy of every Request since the last forget, in arrival order."""
        with self._lock:
            return list(self._requests)

    @property
    def bodies_sent(self):
        with self._lock:
            return list(self._bodies_sent)

    def wait_for_body_sent(self, count, timeout):
        with self._lock:
            return self._lock.wait_for(lambda: len(self._bodies_sent) >= count, timeout)

    def wait_for_gate(self, count, timeout=10.0):
        """Waits until `count` answers stand at their gates; False on timeout."""
        with self._lock:
            return self._lock.wait_for(lambda: self._waiting >= count, timeout)

    def _note(self, line, update):
        with self._lock:
            update()
            self._lock.notify_all()
            if self._log_path:
                with open(self._log_path, "a", encoding="utf-8", errors="backslashreplace") as f:
                    f.write(line + "\n")

    # Serving.

    def _accept_loop(self):
        while not self._closed.is_set():
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            # The connection's own thread, so a slow client never holds up the
            # accept loop while its first byte is awaited.
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        def connected():
            self._connections += 1
        self._note("CONNECT", connected)
        try:
            conn.settimeout(120)
            # Without a certificate a TLS handshake is closed at once rather
            # than left to time out.
            tls = conn.recv(1, socket.MSG_PEEK) == bytes([TLS_HANDSHAKE])
            if tls and not self._tls:
                return
            if tls:
                conn = self._tls.wrap_socket(conn, server_side=True)
            request = _read_request(conn, tls)
            if request is None:
                return
            self._note("%s %s" % (request.method, request.target),
                       lambda: self._requests.append(request))
            self._answer(conn, request)
        except (_Gone, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def _answer(self, conn, request):
        route = self._route_for(request)
        if route is not None:
            self._answer_route(conn, request, route)
        elif request.path in self.documents:
            _send(conn, 200, self.documents[request.path])
        elif not (self._misbehaviours and self._misbehave(conn, request.path)):
            self._answer_route(conn, request, NOT_FOUND)

    def _answer_route(self, conn, request, route):
        if route.gate is not None:
            self._gate_waiting(+1)
            try:
                route.gate.wait()
            finally:
                self._gate_waiting(-1)
        if route.delay:
            time.sleep(route.delay)
        if route.reset == -1:
            _reset(conn)
        length = len(route.body) if route.length is None else route.length
        conn.sendall(_head(route.status, length, route.headers.items()))
        body = route.body if request.method != "HEAD" else b""
        if route.reset is not None and route.reset >= 0:
            body = body[:route.reset]
        size, pause = route.drip or (len(body) or 1, 0)
        for start in range(0, len(body), size):
            conn.sendall(body[start:start + size])
            time.sleep(pause)
        if route.reset is not None and route.reset >= 0:
            _reset(conn)

    def _gate_waiting(self, delta):
        with self._lock:
            self._waiting += delta
            self._lock.notify_all()

    # Misbehaviours.

    def _misbehave(self, conn, path):
        """Answers `path` with its misbehaviour; False when it names none."""
        parts = path.strip("/").split("/")
        # "/reset/10/top.json" is "/reset/10": a source may add to the path.
        number = int(parts[1]) if len(parts) >= 2 and parts[1].isdigit() else None
        simple = {"/silent": lambda: conn.recv(1),  # returns when the client gives up
                  "/loop": lambda: _redirect(conn, "/loop"),
                  "/to-file": lambda: _redirect(conn, "file:///etc/passwd"),
                  "/to-ftp": lambda: _redirect(conn, "ftp://%s/x" % self.host),
                  "/to-gopher": lambda: _redirect(conn, "gopher://%s/x" % self.host)}
        numbered = {"status": lambda n: _send(conn, n, b"status body\n", [("Retry-After", "0")]),
                    "reset": lambda n: _reset_after(conn, n),
                    "short": lambda n: conn.sendall(_head(200, n + 1000) + b"s" * n),
                    "chain": lambda n: (_send(conn, 200, b"end") if n == 0
                                        else _redirect(conn, "/chain/%d" % (n - 1))),
                    "big": lambda n: _send(conn, 200, b"b" * n),
                    "chunked": lambda n: _send_chunked(conn, n),
                    "gzip": lambda n: _send(conn, 200, gzip_zeros(n),
                                            [("Content-Encoding", "gzip")])}
        if parts[0] == "image":
            self._send_image(conn)
        elif path in simple:
            simple[path]()
        elif parts[0] in numbered and number is not None:
            numbered[parts[0]](number)
        elif parts[0] == "drip" and len(parts) >= 2:
            _drip(conn, float(parts[1]))
        else:
            return False
        return True

    def _send_image(self, conn):
        body = self.image
        conn.sendall(_head(200, len(body), [("Content-Type", "image/jpeg")]))
        step = self.image_chunk or len(body) or 1
        for start in range(0, len(body), step):
            conn.sendall(body[start:start + step])
            if self.image_pause:
                time.sleep(self.image_pause)
        self._note("SENT /image", lambda: self._bodies_sent.append(time.time()))


def _redirect(conn, location):
    _send(conn, 302, b"", [("Location", location)])


def _reset_after(conn, sent):
    conn.sendall(_head(200, 100000) + b"r" * sent)
    _reset(conn)


def _drip(conn, pause):
    conn.sendall(_head(200, 100))
    for _ in range(100):
        time.sleep(pause)
        conn.sendall(b"d")


def _send_chunked(conn, size):
    conn.sendall(_head(200, None, [("Transfer-Encoding", "chunked")]))
    piece = b"c" * 65536
    while size > 0:
        part = min(size, len(piece))
        conn.sendall(b"%x\r\n" % part + piece[:part] + b"\r\n")
        size -= part
    conn.sendall(b"0\r\n\r\n")


_gzip_cache = {}


def gzip_zeros(size):
    """A gzip member that decodes to `size` zero bytes. Large sizes (whole
    MiB) are made without compressing them all: after a full flush the
    deflate stream of each further MiB of zeros is the same bytes, so they
    are repeated, and the trailer gets the CRC and length of the whole."""
    mib = 1 << 20
    if size not in _gzip_cache and size <= 4 * mib:
        packer = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
        _gzip_cache[size] = packer.compress(bytes(size)) + packer.flush()
    if size not in _gzip_cache:
        assert size % mib == 0, "large gzip bodies are whole MiB"
        zeros = bytes(mib)
        packer = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
        first = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
        repeated = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
        last_block = packer.flush()[:-8]  # the final empty block, without its trailer
        crc = 0
        for _ in range(size // mib):
            crc = zlib.crc32(zeros, crc)
        _gzip_cache[size] = (first + repeated * (size // mib - 1) + last_block
                             + struct.pack("<II", crc, size & 0xFFFFFFFF))
    return _gzip_cache[size]


# The program.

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


def _serve_routes(routes_file, cert_dir):
    with open(routes_file) as f:
        table = json.load(f)
    routes = {target: ([_route_from_json(s) for s in spec] if isinstance(spec, list)
                       else _route_from_json(spec))
              for target, spec in table.items()}
    server = LoopbackServer(tls=make_certificate(cert_dir), routes=routes)
    print(server.port, flush=True)
    print(server.ca_bundle, flush=True)
    return server


def _serve_faults(log_file, tls):
    server = LoopbackServer(tls=tls or None, misbehaviours=True, log_path=log_file)
    print("PORT %d" % server.port, flush=True)
    return server


def main(argv):
    """loopback_server.py routes ROUTES.json CERT_DIR
        ROUTES.json maps request targets to an object (status, body | body_file
        | body_hex, headers, delay, drip, reset, length) or a list of them. A
        certificate is made in CERT_DIR. Prints the port and the CA bundle
        path on one line each.
    loopback_server.py faults LOG_FILE [CERT KEY]
        The misbehaviours, HTTPS too when given a certificate and its key.
        Prints "PORT <n>" and records to LOG_FILE (see LoopbackServer).
    Either serves until it is killed.
    """
    if len(argv) == 4 and argv[1] == "routes":
        server = _serve_routes(argv[2], argv[3])
    elif len(argv) in (3, 5) and argv[1] == "faults":
        server = _serve_faults(argv[2], tuple(argv[3:5]))
    else:
        sys.stderr.write(main.__doc__)
        return 2
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
