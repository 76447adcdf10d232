"""A loopback HTTP and HTTPS file server for the benchmarks.

    bench_server.py ROUTES.json CERT_DIR

ROUTES.json maps a request target ("/path?query" exactly, or "/path" for any
query) to {"file": PATH} or {"status": N}; anything else is 404. One port
answers both plain HTTP and TLS: a connection whose first byte is 0x16 is
wrapped with a certificate for 127.0.0.1 made in CERT_DIR. Plain answers are
sent with sendfile from the page cache, so the server costs the client as
little as possible. Prints the port, then the CA bundle path, one per line,
and serves until it is killed.
"""

import json
import os
import socket
import socketserver
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "support"))
from loopback_server import make_certificate  # noqa: E402

TLS_HANDSHAKE = 0x16


def read_request_head(conn):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        head += chunk
        if len(head) > 1 << 20:
            return None
    return head.split(b"\r\n", 1)[0].decode("latin-1")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        first = sock.recv(1, socket.MSG_PEEK)
        if not first:
            return
        tls = first[0] == TLS_HANDSHAKE
        conn = self.server.tls.wrap_socket(sock, server_side=True) if tls else sock
        try:
            line = read_request_head(conn)
            if line is None:
                return
            parts = line.split(" ")
            target = parts[1] if len(parts) == 3 else "/"
            routes = self.server.routes
            route = routes.get(target) or routes.get(target.split("?", 1)[0]) or {}
            self.answer(conn, tls, parts[0], route)
        finally:
            if tls:
                conn.close()

    def answer(self, conn, tls, method, route):
        path = route.get("file")
        status = route.get("status", 200 if path else 404)
        length = os.path.getsize(path) if path and status < 400 else 0
        reason = {200: "OK", 404: "Not Found"}.get(status, "Status")
        conn.sendall(("HTTP/1.1 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                      % (status, reason, length)).encode())
        if not length or method == "HEAD":
            return
        with open(path, "rb") as f:
            if tls:
                while chunk := f.read(1 << 20):
                    conn.sendall(chunk)
            else:
                conn.sendfile(f)


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        routes = json.load(f)
    cert, key = make_certificate(argv[2])
    server = Server(("127.0.0.1", 0), Handler)
    server.routes = routes
    server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.tls.load_cert_chain(cert, key)
    print(server.server_address[1], flush=True)
    print(cert, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
