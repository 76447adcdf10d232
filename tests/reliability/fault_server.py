#!/usr/bin/python3
"""A misbehaving HTTP(S) server on 127.0.0.1, for fault tests.

It speaks HTTP/1.1 by hand over raw sockets, so that it can break the protocol
where a test wants it: reset a connection in the middle of a body, announce
more bytes than it sends, never answer, drip one byte every few seconds. It
records every connection and every request, so a test can count attempts.

Routes (the first two components of the path decide, so "/status/503/x"
is "/status/503"; a query is ignored unless said otherwise):
  /image, /image/...    the server's `image` bytes, in pieces of `image_chunk`
                        bytes with `image_pause` seconds after each (when set)
  /status/<code>        that status with a short body
  /reset/<n>            announces 100000 bytes, sends n, then a TCP reset
  /short/<n>            announces n + 1000 bytes, sends n, then closes
  /silent               reads the request and never answers
  /drip/<seconds>       announces 100 bytes, sends one every <seconds>
  /loop                 302 to itself
  /chain/<n>            302 to /chain/<n-1>; /chain/0 answers 200 "end"
  /to-file, /to-ftp, /to-gopher
                        302 to file:///etc/passwd, or to ftp:// or gopher://
                        on this server's own port (so a followed redirect
                        would show as one more connection)
  /big/<n>              200 with n bytes and their Content-Length
  /chunked/<n>          200 with n bytes, chunked, no length announced
  /gzip/<n>             200, Content-Encoding gzip, decoding to n zero bytes
  any key of `documents` 200 with that document (the key is the whole path)
Anything else is 404. Plain HTTP and, when the server has a certificate,
HTTPS share the one port.

As a program: fault_server.py LOG_FILE [CERT KEY] prints "PORT <n>", then
appends "CONNECT" for each connection and "GET <target>" for each request to
LOG_FILE until it is killed. Standard library only.
"""

import dataclasses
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


def make_certificate(folder, name, common_name, alt_name):
    """A one-day self-signed certificate; returns (cert path, key path).
    `alt_name` is a subjectAltName such as "IP:127.0.0.1" or "DNS:x.test"."""
    cert = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-subj", "/CN=" + common_name, "-addext", "subjectAltName=" + alt_name,
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


@dataclasses.dataclass
class Request:
    target: str    # as sent, decoded as Latin-1 so that every byte survives
    headers: list  # (name, value) pairs
    tls: bool
    time: float


class _Gone(Exception):
    """The connection was torn down on purpose."""


class FaultServer:
    """Listens on construction on an ephemeral port of 127.0.0.1; `tls` is
    a (certificate, key) pair for HTTPS beside plain HTTP."""

    def __init__(self, tls=None, log_path=None):
        self.image = b""
        self.image_chunk = 0
        self.image_pause = 0.0
        self.documents = {}
        self._log_path = log_path
        self._lock = threading.Condition()
        self._connections = 0
        self._requests = []
        self._bodies_sent = []  # time.time() when an /image body was complete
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

    # Records.

    def forget(self):
        with self._lock:
            self._connections = 0
            self._requests = []
            self._bodies_sent = []

    @property
    def connections(self):
        with self._lock:
            return self._connections

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    @property
    def bodies_sent(self):
        with self._lock:
            return list(self._bodies_sent)

    def wait_for_body_sent(self, count, timeout):
        with self._lock:
            return self._lock.wait_for(lambda: len(self._bodies_sent) >= count, timeout)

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
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        def connected():
            self._connections += 1
        self._note("CONNECT", connected)
        try:
            conn.settimeout(120)
            # Both on one port: a connection that opens with a TLS handshake
            # gets TLS; without a certificate it is closed at once rather
            # than left to time out.
            tls = conn.recv(1, socket.MSG_PEEK) == b"\x16"
            if tls and not self._tls:
                return
            if tls:
                conn = self._tls.wrap_socket(conn, server_side=True)
            head = self._read_head(conn)
            if head is None:
                return
            lines = head.decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            target = parts[1] if len(parts) >= 2 else ""
            headers = [tuple(s.strip() for s in line.split(":", 1))
                       for line in lines[1:] if ":" in line]
            request = Request(target, headers, tls, time.time())
            self._note("GET " + target, lambda: self._requests.append(request))
            self._answer(conn, target)
        except (_Gone, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    @staticmethod
    def _read_head(conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk or len(data) > 1 << 20:
                return None
            data += chunk
        return data.split(b"\r\n\r\n", 1)[0]

    @staticmethod
    def _head(status, length=None, headers=()):
        reason = {200: "OK", 302: "Found", 404: "Not Found"}.get(status, "Status")
        lines = ["HTTP/1.1 %d %s" % (status, reason), "Connection: close"]
        if length is not None:
            lines.append("Content-Length: %d" % length)
        lines += ["%s: %s" % h for h in headers]
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")

    def _send(self, conn, status, body=b"", headers=()):
        conn.sendall(self._head(status, len(body), headers) + body)

    def _redirect(self, conn, location):
        self._send(conn, 302, b"", [("Location", location)])

    @staticmethod
    def _reset(conn):
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        raise _Gone()

    def _answer(self, conn, target):
        split = urllib.parse.urlsplit(target)
        path = split.path
        parts = path.strip("/").split("/")
        # "/reset/10/top.json" is the route "/reset/10": a source may add to the path.
        number = int(parts[1]) if len(parts) >= 2 and parts[1].isdigit() else None
        route = parts[0]
        if route == "image":
            self._send_image(conn, self.image_chunk, self.image_pause)
        elif route == "status" and number is not None:
            self._send(conn, number, b"status body\n", [("Retry-After", "0")])
        elif route == "reset" and number is not None:
            conn.sendall(self._head(200, 100000) + b"r" * number)
            self._reset(conn)
        elif route == "short" and number is not None:
            conn.sendall(self._head(200, number + 1000) + b"s" * number)
        elif path == "/silent":
            conn.recv(1)  # returns when the client gives up
        elif route == "drip" and len(parts) >= 2:
            conn.sendall(self._head(200, 100))
            for _ in range(100):
                time.sleep(float(parts[1]))
                conn.sendall(b"d")
        elif path == "/loop":
            self._redirect(conn, "/loop")
        elif route == "chain" and number is not None:
            if number == 0:
                self._send(conn, 200, b"end")
            else:
                self._redirect(conn, "/chain/%d" % (number - 1))
        elif path == "/to-file":
            self._redirect(conn, "file:///etc/passwd")
        elif path in ("/to-ftp", "/to-gopher"):
            self._redirect(conn, "%s://%s/x" % (path[4:], self.host))
        elif route == "big" and number is not None:
            self._send(conn, 200, b"b" * number)
        elif route == "chunked" and number is not None:
            conn.sendall(self._head(200, None, [("Transfer-Encoding", "chunked")]))
            piece = b"c" * 65536
            left = number
            while left > 0:
                size = min(left, len(piece))
                conn.sendall(b"%x\r\n" % size + piece[:size] + b"\r\n")
                left -= size
            conn.sendall(b"0\r\n\r\n")
        elif route == "gzip" and number is not None:
            body = gzip_zeros(number)
            self._send(conn, 200, body, [("Content-Encoding", "gzip")])
        elif path in self.documents:
            self._send(conn, 200, self.documents[path])
        else:
            self._send(conn, 404, b"not found\n")

    def _send_image(self, conn, chunk, pause):
        body = self.image
        conn.sendall(self._head(200, len(body), [("Content-Type", "image/jpeg")]))
        step = chunk or len(body) or 1
        for start in range(0, len(body), step):
            conn.sendall(body[start:start + step])
            if pause:
                time.sleep(pause)
        self._note("SENT /image", lambda: self._bodies_sent.append(time.time()))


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


def main(argv):
    if len(argv) not in (2, 4):
        sys.stderr.write("usage: fault_server.py LOG_FILE [CERT KEY]\n")
        return 2
    server = FaultServer(tls=tuple(argv[2:4]) if len(argv) == 4 else None, log_path=argv[1])
    print("PORT %d" % server.port, flush=True)
    threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
