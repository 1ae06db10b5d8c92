"""tests/support/base.py: a threaded loopback TCP server: accept loop, one thread per connection."""

from __future__ import annotations

import socket
import threading


def unused_port() -> int:
    """A loopback port with nothing listening on it (connecting is refused)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LoopbackServer:
    """Listens on 127.0.0.1 (ephemeral port) and runs `handle(sock, conn)` per accepted connection.

    Subclasses implement `handle`; the socket is closed for them afterwards. `stop()` shuts every
    open socket down, so handlers blocked in recv() return, and joins all threads.
    """

    scheme = "http"

    def __init__(self) -> None:
        self.port = 0
        self.connections = 0  # accepted connections so far
        self._listener: socket.socket | None = None
        self._lock = threading.Lock()
        self._socks: set[socket.socket] = set()
        self._threads: set[threading.Thread] = set()
        self.stopping = threading.Event()

    @property
    def open_connections(self) -> int:
        """Accepted connections not closed yet."""
        with self._lock:
            return len(self._socks)

    @property
    def url(self) -> str:
        return f"{self.scheme}://127.0.0.1:{self.port}"

    def start(self, address: tuple = ("127.0.0.1", 0)):
        """Listens on `address`: (host, port), or (host, port, flowinfo, scope id) for IPv6."""
        self.stopping.clear()
        family = socket.AF_INET6 if len(address) == 4 else socket.AF_INET
        self._listener = socket.create_server(address, family=family, backlog=4096)
        self.port = self._listener.getsockname()[1]
        self._spawn(self._accept_loop)
        return self

    def stop(self) -> None:
        if self._listener is None:
            return
        self.stopping.set()
        _shutdown(self._listener)
        self._listener.close()
        self._listener = None
        with self._lock:
            socks, threads = list(self._socks), list(self._threads)
        for s in socks:
            _shutdown(s)
        for t in threads:
            if t is not threading.current_thread():
                t.join(5)
        with self._lock:
            for s in self._socks:
                s.close()
            self._socks.clear()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def handle(self, sock: socket.socket, conn: int) -> None:
        raise NotImplementedError

    def track(self, sock: socket.socket) -> socket.socket:
        """Register a socket so stop() unblocks and closes it."""
        with self._lock:
            self._socks.add(sock)
        if self.stopping.is_set():
            _shutdown(sock)
        return sock

    def untrack(self, sock: socket.socket) -> None:
        with self._lock:
            self._socks.discard(sock)
        sock.close()

    def _spawn(self, target, *args) -> threading.Thread:
        def run():
            try:
                target(*args)
            finally:
                with self._lock:
                    self._threads.discard(threading.current_thread())

        t = threading.Thread(target=run, daemon=True, name=f"{type(self).__name__}-{self.port}")
        with self._lock:  # held across start() so stop() never sees an unstarted thread
            self._threads.add(t)
            t.start()
        return t

    def _accept_loop(self) -> None:
        listener = self._listener
        while not self.stopping.is_set():
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self._lock:
                self.connections += 1
                conn = self.connections
            self._spawn(self._serve, self.track(sock), conn)

    def _serve(self, sock: socket.socket, conn: int) -> None:
        try:
            self.handle(sock, conn)
        except (OSError, EOFError, ValueError):
            pass  # peer went away or the server is stopping
        finally:
            self.untrack(sock)


def _shutdown(sock: socket.socket) -> None:
    try:
        socket.socket.shutdown(sock, socket.SHUT_RDWR)  # bypasses SSLSocket's override
    except OSError:
        pass
