"""tests/support/relay.py: a plain TCP relay in front of one loopback server."""

from __future__ import annotations

import fcntl
import socket
import struct
import termios

from .base import LoopbackServer, _shutdown
from .proxy import _pipe

MODES = ("full", "half")
DELIVERY_WAIT = 5.0  # seconds a closing relay waits at most for the client to take what the server sent


class TcpRelay(LoopbackServer):
    """Relays each connection byte for byte to `target` (no proxy protocol); `connections` counts them, `url` has the
    target's scheme.

    "half": the end of one direction is passed on as a half-close; the relayed connection ends when both directions
    have. "full": once the server side ends, nothing more goes to the server, what it sent is delivered with a FIN,
    then the client side is closed, as CONNECT proxies do: what the client still sends draws a TCP reset.

    `freeze()`: the connections open now pass nothing more either way, their sockets kept open until the relay
    stops (a path gone silent); later connections pass.
    """

    def __init__(self, target: LoopbackServer, mode: str = "full") -> None:
        if mode not in MODES:
            raise ValueError(f"unknown relay mode {mode!r}")
        super().__init__()
        self.target, self.mode = target, mode
        self.scheme = target.scheme
        self.frozen_upto = 0  # connections up to this number are frozen

    def freeze(self) -> None:
        self.frozen_upto = self.connections

    def _frozen(self, conn: int):
        def hold(_data: bytes) -> bool:
            if conn > self.frozen_upto:
                return False
            self.stopping.wait()
            return True
        return hold

    def handle(self, sock: socket.socket, conn: int) -> None:
        try:
            upstream = self.track(socket.create_connection(("127.0.0.1", self.target.port), timeout=10))
        except OSError:
            return
        try:
            upstream.settimeout(None)
            upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            up = self._spawn(_pipe, sock, upstream, self._frozen(conn))
            _pipe(upstream, sock, self._frozen(conn))
            if self.mode == "full":
                _shutdown(upstream)  # the client's bytes go no further
                self.wait_delivered(sock)
                _shutdown(sock)  # the close that follows resets what the client sends
            up.join()
        finally:
            self.untrack(upstream)

    def wait_delivered(self, sock: socket.socket) -> None:
        """Until the client acknowledged every byte sent to it (FIN included), at most DELIVERY_WAIT seconds:
        a close with the client's bytes unread resets the connection and would drop what is still unsent."""
        for _ in range(int(DELIVERY_WAIT / 0.005)):
            try:
                unacked = struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]
            except OSError:
                return
            if unacked == 0 or self.stopping.wait(0.005):
                return
