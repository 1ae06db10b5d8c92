"""tests/support/recording.py: scripted replies and the recording HTTP/1.1 server."""

from __future__ import annotations

import os
import socket
import ssl
import threading
import time
from collections import deque
from collections.abc import Iterable, Iterator
from dataclasses import dataclass

from .base import LoopbackServer
from .http1 import (
    Headers,
    Reader,
    Recorded,
    abort,
    encode_head,
    read_request,
    wants_close,
)

FAULTS = (
    "reset",  # read the request, then TCP reset before any response byte (HTTP/2: RST_STREAM)
    "reset_head",  # send part of the response head, then TCP reset
    "reset_body",  # send the head (full Content-Length) and half the body, then reset
    "stall",  # read the request, never answer
    "stall_body",  # send the head and half the body, then nothing more
    "refuse_stream",  # HTTP/2 only: RST_STREAM REFUSED_STREAM (HTTP/1.1: like "reset")
    "close",  # read the request, then close the connection without answering (HTTP/2: no GOAWAY either)
    "answer_early",  # HTTP/2 only: answer at the request head, body unread, then RST_STREAM NO_ERROR
    "answer_at_data",  # HTTP/2 only: answer at the body's first DATA frame, RST_STREAM NO_ERROR in the same write
    "deaf",  # HTTP/2 only: at the request head, read and write nothing more on the connection, kept open
    "limit_0",  # HTTP/2 only: SETTINGS_MAX_CONCURRENT_STREAMS 0 on the connection first, then the reply as scripted
    "goaway",  # HTTP/2 only: GOAWAY(NO_ERROR) naming the stream first, then the reply as scripted, then close
    "open_head",  # HTTP/2 only: the head without END_STREAM, then nothing more on the stream
)
FRAMINGS = ("length", "chunked", "close")
_CHUNK = 1 << 16
# seconds wait_for_requests() waits by default: only a fault comes near it (the sanitizer build is slower)
WAIT = 240.0 if "libasan" in os.environ.get("LD_PRELOAD", "") else 60.0


@dataclass
class Reply:
    """What the server answers to one request.

    `body` (bytes, or str sent as UTF-8) goes as given. When `headers` hold no Content-Length or
    Transfer-Encoding, framing is added: "length" (Content-Length), "chunked", or "close" (no
    length, the end of the body is the connection's close). 1xx, 204 and 304 get no body and no
    framing. `body_size` streams that many b"x" bytes instead of `body`, never held in memory.
    `close` ends the connection after the reply, with "Connection: close" when `close_header`.
    `delay` waits that many seconds before answering; `hold`, an event, holds the answer until it is set (or the
    server stops). `fault` is one of FAULTS; `reset_code` is the RST_STREAM error code of an HTTP/2 "reset"
    and "reset_body" (INTERNAL_ERROR when None). `piece` sends `body` in pieces of that many bytes, `pace` seconds
    apart. `one_write` sends the head with the body (a chunked one with its last chunk, a cut one up to the cut) in
    one write (HTTP/1.1), so they arrive together. `raw` (HTTP/1.1) is sent as it is instead of a head and body,
    and with `close` the connection then ends cleanly (TLS close_notify, then FIN). `flood` (HTTP/2) names a kind of
    tls.FLOODS: instead of the reply, frames of that kind go without end, until the client closes the connection.
    """

    status: int = 200
    body: bytes | str = b""
    headers: Iterable[tuple[str, str]] = ()
    close: bool = False
    close_header: bool = True
    framing: str = "length"
    body_size: int | None = None
    delay: float = 0.0
    hold: threading.Event | None = None
    fault: str | None = None
    reset_code: int | None = None
    piece: int | None = None
    pace: float = 0.0
    one_write: bool = False
    raw: bytes | None = None
    flood: str | None = None

    def __post_init__(self) -> None:
        if isinstance(self.body, str):
            self.body = self.body.encode("utf-8")
        self.headers = list(self.headers)
        if self.fault is not None and self.fault not in FAULTS:
            raise ValueError(f"unknown fault {self.fault!r}")
        if self.framing not in FRAMINGS:
            raise ValueError(f"unknown framing {self.framing!r}")
        if self.fault in ("reset_body", "stall_body") and self.size == 0:
            self.body = b"x" * 64

    @property
    def has_body(self) -> bool:
        return self.status >= 200 and self.status not in (204, 304)

    @property
    def size(self) -> int:
        return len(self.body) if self.body_size is None else self.body_size

    def chunks(self, limit: int | None = None) -> Iterator[bytes]:
        """The body in pieces, cut after `limit` bytes."""
        total = self.size if limit is None else min(limit, self.size)
        if self.body_size is None:
            step = self.piece or max(total, 1)
            for start in range(0, total, step):
                if start and self.pace:
                    time.sleep(self.pace)
                yield self.body[start:min(start + step, total)]
            return
        block = b"x" * _CHUNK
        for start in range(0, total, _CHUNK):
            yield block[: min(_CHUNK, total - start)]

    def framed_headers(self, closing: bool) -> Headers:
        headers = list(self.headers)
        framed = any(n.lower() in ("content-length", "transfer-encoding") for n, _ in headers)
        if self.has_body and not framed:
            if self.framing == "length":
                headers.append(("Content-Length", str(self.size)))
            elif self.framing == "chunked":
                headers.append(("Transfer-Encoding", "chunked"))
        if closing and self.close_header:
            headers.append(("Connection", "close"))
        return headers


def _segment_prefix(path: str, prefix: str) -> bool:
    """"/a" matches "/a" and "/a/b", not "/ab"; "/" matches every path."""
    return path == prefix or path.startswith(prefix.rstrip("/") + "/")


class Script:
    """Picks a reply: the one-shot queue first, then the route with the longest matching path
    prefix, then the default."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self.reset()

    def reset(self) -> None:
        with self._lock:
            self.default = Reply()
            self.queue: deque[Reply] = deque()
            self.routes: list[tuple[str | None, str, Reply]] = []

    def enqueue(self, reply: Reply) -> Reply:
        with self._lock:
            self.queue.append(reply)
        return reply

    def route(self, method: str | None, prefix: str, reply: Reply) -> Reply:
        with self._lock:
            self.routes.append((method, prefix, reply))
        return reply

    def pick(self, rec: Recorded) -> Reply:
        return self._choose(rec, take=True)

    def peek(self, rec: Recorded) -> Reply:
        """The reply pick() would give now, left in place."""
        return self._choose(rec, take=False)

    def _choose(self, rec: Recorded, take: bool) -> Reply:
        with self._lock:
            if self.queue:
                return self.queue.popleft() if take else self.queue[0]
            path = rec.path
            hits = [
                (len(prefix), reply)
                for method, prefix, reply in self.routes
                if method in (None, "*", rec.method) and _segment_prefix(path, prefix)
            ]
            # longest prefix wins; among equals the route added last
            return max(reversed(hits), key=lambda h: h[0])[1] if hits else self.default


class RecordingServer(LoopbackServer):
    """HTTP/1.1 loopback server that records every request and answers from a script."""

    def __init__(self) -> None:
        super().__init__()
        self.script = Script()
        self.requests: list[Recorded] = []
        self._arrived = threading.Condition()

    # ---- script ---------------------------------------------------------------------------

    def reply(self, status: int = 200, body: bytes | str = b"", headers=(), **opts) -> Reply:
        """Set the default reply (see Reply for `opts`)."""
        self.script.default = r = Reply(status, body, headers, **opts)
        return r

    def enqueue(self, status: int = 200, body: bytes | str = b"", headers=(), **opts) -> Reply:
        """Queue a one-shot reply; queued replies are used in order before anything else."""
        return self.script.enqueue(Reply(status, body, headers, **opts))

    def route(self, method: str | None, path_prefix: str, status: int = 200,
              body: bytes | str = b"", headers=(), **opts) -> Reply:
        """Answer requests whose path is `path_prefix` or below it; method None or "*" is any."""
        return self.script.route(method, path_prefix, Reply(status, body, headers, **opts))

    def redirect_chain(self, prefix: str, hops: int, status: int = 302) -> None:
        """`{prefix}{i}` redirects to `{prefix}{i+1}` for i < hops; `{prefix}{hops}` is left to
        the other routes and the default."""
        for i in range(hops):
            self.route(None, f"{prefix}{i}", status, headers=[("Location", f"{prefix}{i + 1}")])

    def clear(self) -> None:
        """Forget the recorded requests."""
        with self._arrived:
            self.requests.clear()

    def reset(self) -> None:
        """Forget requests and script."""
        self.clear()
        self.script.reset()

    def wait_for_requests(self, n: int, timeout: float = WAIT) -> list[Recorded]:
        """Block until at least `n` requests were recorded; a copy of the list."""
        with self._arrived:
            if not self._arrived.wait_for(lambda: len(self.requests) >= n, timeout):
                raise AssertionError(f"expected {n} requests, got {len(self.requests)}")
            return list(self.requests)

    def record(self, rec: Recorded) -> None:
        with self._arrived:
            self.requests.append(rec)
            self._arrived.notify_all()

    # ---- HTTP/1.1 ---------------------------------------------------------------------------

    def handle(self, sock: socket.socket, conn: int) -> None:
        self.serve_http1(sock, conn)

    def serve_http1(self, sock: socket.socket, conn: int) -> None:
        reader = Reader(sock)
        while True:
            try:
                rec = read_request(reader, conn)
            except ValueError:  # not HTTP/1.1
                sock.sendall(encode_head(400, [("Content-Length", "0"), ("Connection", "close")]))
                return
            if rec is None:
                return
            self.record(rec)
            if not self._answer_http1(sock, rec, self.script.pick(rec)):
                return

    def _answer_http1(self, sock: socket.socket, rec: Recorded, reply: Reply) -> bool:
        """Send `reply`; False when the connection must end."""
        if reply.delay and self.stopping.wait(reply.delay):
            return False
        if reply.hold is not None:
            while not reply.hold.wait(0.1):
                if self.stopping.is_set():
                    return False
        fault = reply.fault
        if fault in ("reset", "refuse_stream"):
            abort(sock)
            return False
        if fault == "stall":
            return self.stall(sock)
        if fault == "close":
            close_gracefully(sock)
            return self.stall(sock)
        if reply.raw is not None:
            sock.sendall(reply.raw)
            if reply.close:
                close_gracefully(sock)
                return self.stall(sock)
            return True
        if fault == "reset_head":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Ty")
            abort(sock)
            return False
        closing = reply.close or wants_close(rec) or (reply.framing == "close" and reply.has_body)
        headers = reply.framed_headers(closing)
        pending = [encode_head(reply.status, headers)]  # held for one write with `one_write`

        def send(data: bytes = b"") -> None:
            pending.append(data)
            if not reply.one_write:
                sock.sendall(b"".join(pending))
                pending.clear()

        send()  # the head alone, unless `one_write`
        if reply.has_body and rec.method != "HEAD":
            chunked = any(n.lower() == "transfer-encoding" for n, _ in headers)
            partial = fault in ("reset_body", "stall_body")
            for piece in reply.chunks(reply.size // 2 if partial else None):
                send(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            if partial:
                sock.sendall(b"".join(pending))
                if fault == "reset_body":
                    abort(sock)
                    return False
                return self.stall(sock)
            if chunked:
                send(b"0\r\n\r\n")
        if pending:
            sock.sendall(b"".join(pending))
        if closing:
            close_gracefully(sock)
            return False
        return True

    def stall(self, sock: socket.socket) -> bool:
        """Read and drop whatever arrives until the peer closes or the server stops.

        Reads below TLS: once close_notify is sent, OpenSSL discards the records it already holds and
        reports end of stream at once, so the socket would be closed with the peer's data unread, which
        resets the connection and can destroy an answer the peer has not read yet.
        """
        while socket.socket.recv(sock, _CHUNK):
            pass
        return False


def close_gracefully(sock: socket.socket) -> None:
    """Send TLS close_notify when there is TLS, then FIN."""
    try:
        if isinstance(sock, ssl.SSLSocket):
            sock.settimeout(0)  # send close_notify without waiting for the peer's
            try:
                sock.unwrap()
            except ssl.SSLWantReadError:
                pass
            sock.settimeout(None)
        socket.socket.shutdown(sock, socket.SHUT_WR)
    except (OSError, ValueError):
        pass
