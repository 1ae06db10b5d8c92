"""tests/support/proxy.py: a recording HTTP forward proxy (absolute-form requests and CONNECT), over TCP or TLS."""

from __future__ import annotations

import socket
import threading

from .base import LoopbackServer, _shutdown
from .http1 import (
    ProtocolError,
    Reader,
    Recorded,
    abort,
    encode_fields,
    encode_head,
    is_chunked,
    read_request,
    read_response,
    wants_close,
)
from .tls import loopback_ca

_HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "proxy-authorization",
               "proxy-authenticate", "te", "trailer", "transfer-encoding", "upgrade", "expect"}


def _split_authority(authority: str, default_port: int) -> tuple[str, int]:
    authority = authority.rpartition("@")[2]
    if authority.startswith("["):
        host, _, rest = authority[1:].partition("]")
        port = rest[1:] if rest.startswith(":") else ""
    else:
        host, _, port = authority.partition(":")
    return host, int(port) if port else default_port


def _split_absolute(target: str) -> tuple[str, int, str]:
    """"http://h:p/x?q" -> ("h", p, "/x?q"), the path and query untouched."""
    scheme, sep, rest = target.partition("://")
    if not sep or scheme.lower() != "http":
        raise ProtocolError(f"not an absolute http target: {target!r}")
    end = min((i for i in (rest.find("/"), rest.find("?")) if i >= 0), default=len(rest))
    host, port = _split_authority(rest[:end], 80)
    origin_form = rest[end:]
    return host, port, origin_form if origin_form.startswith("/") else "/" + origin_form


class ForwardProxy(LoopbackServer):
    """Forwards absolute-form requests to their origin and tunnels CONNECT; records every request
    it receives (a CONNECT's target is "host:port")."""

    def __init__(self, tls: bool = False) -> None:
        super().__init__()
        self.tls = tls  # an HTTPS proxy: TLS from the client, with the test CA's certificate
        if tls:
            self.scheme = "https"
        self.requests: list[Recorded] = []
        self._lock_requests = threading.Lock()
        self._connect_answer: str | int | None = None
        # Connection lines added to forwarded answers; the proxy keeps the connection whatever they say
        self.connection_lines: tuple[str, ...] = ()

    def answer_connect(self, how: str | int | None) -> None:
        """How later CONNECT requests are answered instead of being tunnelled: "close" (closed unanswered),
        "reset" (a TCP reset), "garbage" (a reply that is no HTTP), or a status code; None tunnels again."""
        self._connect_answer = how

    def clear(self) -> None:
        with self._lock_requests:
            self.requests.clear()

    def handle(self, sock: socket.socket, conn: int) -> None:
        if self.tls:
            sock = loopback_ca().server_context(["http/1.1"]).wrap_socket(sock, server_side=True)
        reader = Reader(sock)
        while (rec := read_request(reader, conn)) is not None:
            with self._lock_requests:
                self.requests.append(rec)
            if rec.method == "CONNECT":
                if self._connect_answer is None:
                    self._tunnel(sock, reader, rec)
                else:
                    _refuse(sock, self._connect_answer)
                return
            if not self._forward(sock, rec):
                return

    def _connect(self, host: str, port: int) -> socket.socket | None:
        try:
            return self.track(socket.create_connection((host, port), timeout=10))
        except OSError:
            return None

    def _forward(self, sock: socket.socket, rec: Recorded) -> bool:
        closing = wants_close(rec)
        try:
            host, port, origin_form = _split_absolute(rec.target)
        except (ProtocolError, ValueError):
            sock.sendall(encode_head(400, [("Content-Length", "0"), ("Connection", "close")]))
            return False
        upstream = self._connect(host, port)
        if upstream is None:
            sock.sendall(encode_head(502, [("Content-Length", "0")]))
            return not closing
        try:
            headers = [(n, v) for n, v in rec.headers
                       if n.lower() not in _HOP_BY_HOP and n.lower() != "content-length"]
            if rec.body or rec.header("Content-Length") is not None or is_chunked(rec.headers):
                headers.append(("Content-Length", str(len(rec.body))))
            headers.append(("Connection", "close"))
            start = f"{rec.method} {origin_form} HTTP/1.1\r\n".encode("latin-1")
            upstream.sendall(start + encode_fields(headers) + rec.body)
            line, resp_headers, body = read_response(Reader(upstream), rec.method)
        except (OSError, EOFError, ValueError):
            sock.sendall(encode_head(502, [("Content-Length", "0")]))
            return not closing
        finally:
            self.untrack(upstream)
        status = int(line.split(" ")[1])
        out = [(n, v) for n, v in resp_headers if n.lower() not in _HOP_BY_HOP]
        has_length = any(n.lower() == "content-length" for n, _ in out)
        if not has_length and rec.method != "HEAD" and status >= 200 and status not in (204, 304):
            out.append(("Content-Length", str(len(body))))
        out += [("Connection", line) for line in self.connection_lines]
        if closing:
            out.append(("Connection", "close"))
        sock.sendall(encode_head(status, out) + body)
        return not closing

    def _tunnel(self, sock: socket.socket, reader: Reader, rec: Recorded) -> None:
        try:
            upstream = self._connect(*_split_authority(rec.target, 443))
        except ValueError:
            upstream = None
        if upstream is None:
            sock.sendall(encode_head(502, [("Content-Length", "0"), ("Connection", "close")]))
            return
        try:
            sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            upstream.settimeout(None)
            if early := reader.take():
                upstream.sendall(early)
            back = self._spawn(_pipe, upstream, sock)
            _pipe(sock, upstream)
            back.join()
        finally:
            self.untrack(upstream)


def _refuse(sock: socket.socket, how: str | int) -> None:
    if how == "reset":
        abort(sock)
    elif how == "garbage":
        sock.sendall(b"\x16\x03\x01 no status line here\r\n\r\n")
    elif isinstance(how, int):
        sock.sendall(encode_head(how, [("Content-Length", "0"), ("Connection", "close")]))
    elif how != "close":
        raise ValueError(f"unknown CONNECT answer {how!r}")


def _pipe(src: socket.socket, dst: socket.socket, hold=None) -> None:
    """Copy src to dst until src ends, then pass the end on (half-close). When this direction fails, only it
    ends: what the other direction still carries (an answer sent just before its server closed) goes on.
    `hold`, when given, is called with each piece before it goes: true keeps it and every later one back."""
    try:
        while data := src.recv(1 << 16):
            if hold is not None and hold(data):
                return
            dst.sendall(data)
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        for sock, how in ((src, socket.SHUT_RD), (dst, socket.SHUT_WR)):
            try:
                socket.socket.shutdown(sock, how)
            except OSError:
                pass
