"""tests/support/tls.py: test CAs and the HTTPS server (HTTP/2 or HTTP/1.1 by ALPN)."""

from __future__ import annotations

import atexit
import select
import shutil
import socket
import ssl
import tempfile
import time
from collections import deque
from functools import cache
from pathlib import Path

import trustme
from h2.config import H2Configuration
from h2.connection import H2Connection
from h2.errors import ErrorCodes
from h2.events import (
    ConnectionTerminated,
    DataReceived,
    PingReceived,
    RequestReceived,
    SettingsAcknowledged,
    StreamEnded,
    StreamReset,
)
from h2.exceptions import H2Error, StreamClosedError
from h2.settings import SettingCodes, Settings
from hyperframe.frame import GoAwayFrame

from .http1 import Recorded, abort
from .recording import RecordingServer, Reply, close_gracefully

EARLY_RESET_AFTER = 0.05  # seconds from an early answer to the reset of its stream
GOAWAY_GRACE = 0.05  # seconds from a GOAWAY to the close of its connection, unless told otherwise

_READ_AHEAD = 1 << 18  # bytes read at most before the events are handled
_PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
_HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"}


def _frame(ftype: int, flags: int, sid: int, payload: bytes = b"") -> bytes:
    return len(payload).to_bytes(3, "big") + bytes([ftype, flags]) + sid.to_bytes(4, "big") + payload


# Frames that carry nothing, for a reply's `flood`: kind -> (frame for the request's stream id, whether a response
# head without END_STREAM goes first)
FLOODS = {
    "priority": (lambda sid: _frame(0x2, 0, sid + 1000, b"\0\0\0\0\x10"), False),  # an idle stream
    "window": (lambda sid: _frame(0x8, 0, 0, b"\0\0\0\1"), False),  # the connection's window, +1
    "unknown": (lambda sid: _frame(0xFA, 0, sid, b"x" * 16), False),
    # ":status: 103", a literal never added to the HPACK table, END_HEADERS
    "interim": (lambda sid: _frame(0x1, 0x4, sid, b"\x08\x03103"), False),
    "settings": (lambda sid: _frame(0x4, 0, 0, b"\0\x03\0\0\0\x64"), False),  # MAX_CONCURRENT_STREAMS 100 again
    "ping": (lambda sid: _frame(0x6, 0, 0, b"\0" * 8), False),
    "empty-data": (lambda sid: _frame(0x0, 0, sid), True),
    # credit for bytes never sent: the request's stream, +1
    "stream-window": (lambda sid: _frame(0x8, 0, sid, b"\0\0\0\1"), False),
    "padding-only": (lambda sid: _frame(0x0, 0x8, sid, b"\x04" + b"\0" * 4), True),  # DATA of padding alone
    "ping-ack": (lambda sid: _frame(0x6, 0x1, 0, b"\0" * 8), False),  # answers to PINGs never sent
    "settings-ack": (lambda sid: _frame(0x4, 0x1, 0), False),
    # one byte of DATA a frame: for a stream the client reset, past the window it had
    "tiny-data": (lambda sid: _frame(0x0, 0, sid, b"x"), True),
}


class LoopbackCA:
    """A certificate authority made for this test run, and one server certificate it signed
    for "localhost", "127.0.0.1" and "::1"."""

    def __init__(self, name: str, directory: Path):
        self.ca = trustme.CA(organization_name=name)
        self.pem_path = str(directory / f"{name}.pem")  # the CA certificate alone
        self.ca.cert_pem.write_to_path(self.pem_path)
        self.server_cert = self.ca.issue_cert("localhost", "127.0.0.1", "::1")

    def server_context(self, alpn: list[str]) -> ssl.SSLContext:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        self.server_cert.configure_cert(ctx)
        ctx.set_alpn_protocols(alpn)
        return ctx

    def client_context(self, alpn: list[str] | None = None) -> ssl.SSLContext:
        """A client context trusting only this CA."""
        ctx = ssl.create_default_context(cafile=self.pem_path)
        if alpn:
            ctx.set_alpn_protocols(alpn)
        return ctx


@cache
def _cert_dir() -> Path:
    path = Path(tempfile.mkdtemp(prefix="loopback-ca-"))
    atexit.register(shutil.rmtree, path, ignore_errors=True)
    return path


def loopback_ca(trusted: bool = True) -> LoopbackCA:
    """The process-wide test CA; `trusted=False` gives a second CA that tests never trust."""
    return _ca("trusted-test-ca" if trusted else "untrusted-test-ca")


@cache
def _ca(name: str) -> LoopbackCA:
    return LoopbackCA(name, _cert_dir())


class TlsH2Server(RecordingServer):
    """RecordingServer over TLS; ALPN picks "h2" or "http/1.1" (`http2=False`: only the latter).

    Recorded.version is "HTTP/2" or the HTTP/1.x request line's version. HTTP/2 headers are
    recorded as received, pseudo-headers (":authority", ...) included; requests on one
    connection are answered one at a time, in the order their streams end (so a reply's `delay` or `hold`
    holds back the others on its connection; "stall" does not). `goaway_after=N`
    ends a connection after N answered requests: streams opened before the N-th are answered too, later ones
    are not processed; then GOAWAY names the N-th as the last stream and the connection closes `goaway_grace` seconds
    later.
    `stream_resets` lists the connection of every stream the client reset. `interleave=True` answers the
    requests whose streams ended together (read in one go) at once, their bodies sent in turns of one frame each,
    so that every stream of the batch is in progress at the same time.

    `session_reused` maps a connection to whether its TLS handshake resumed a session; `tls_max` caps the TLS
    version (an ssl.TLSVersion).
    `max_concurrent_streams` is the SETTINGS_MAX_CONCURRENT_STREAMS sent; a stream opened beyond it is refused
    (RST_STREAM REFUSED_STREAM, not recorded). `peak_streams` maps a connection to the most streams open on it at
    once, counted from the client's acknowledgement of that setting on (before it the client may not know it).
    `streams_opened` maps a connection to the number of streams the client opened on it, whatever became of them;
    `arrivals` maps a request target to the number of times its head arrived, whatever became of it.
    `goaways` lists (connection, last stream id) of every connection that sent GOAWAY.
    `goaway_during_upload=N`: each of the first N connections, when a stream opens while the body of an earlier one
    is still arriving (and no stream above that one was processed), sends GOAWAY(NO_ERROR) naming the earlier one at
    once: that stream is still read whole (its window kept open) and answered, the streams above it are not
    processed, and the connection closes once it is answered. `goaway_on_connect=True`: every connection answers
    its first stream with GOAWAY(NO_ERROR, last_stream_id=0) and closes, processing nothing (also a stream over
    `max_concurrent_streams`). `window` is the
    receive window of each stream (SETTINGS_INITIAL_WINDOW_SIZE), `connection_window` the connection's (h2's 64 KB
    when None). `refuse_bodies_before_ack=True` refuses (RST_STREAM REFUSED_STREAM, not recorded) a stream whose head
    comes without END_STREAM before the client acknowledged the server's SETTINGS, as nginx does with a small
    http2_body_preread_size. `excess_goaway=True`: a stream beyond `max_concurrent_streams` (counted from the start,
    whether the client could know the limit or not) ends the connection instead, with GOAWAY(PROTOCOL_ERROR) naming
    the last stream taken, as servers built on the h2 package do; `protocol_errors` counts those connections.
    `pings` maps a connection to the number of PINGs (not ACKs) the client sent on it. A "deaf" reply stops the
    connection at the request's head: nothing more is read or written on it, the socket kept open until the server
    stops. `floods_closed` lists the connections whose `flood` the client ended by closing them, and `flood_goaways`
    maps a connection to the error code of the GOAWAY the client sent during its flood, when that was read before
    the close.
    `goaway_at_start=N`: every connection sends GOAWAY(NO_ERROR, last_stream_id=N) right after its SETTINGS, then
    counts the streams that still open (`streams_opened`, `arrivals`), processes and answers none, and closes
    `goaway_grace` seconds later. `process_one=True`: every connection processes (records) the first request that
    arrives whole, then sends GOAWAY(NO_ERROR) naming its stream and closes without answering it; no other stream
    there is processed. `away_until` (a time.monotonic() value): connections made before it announce
    MAX_CONCURRENT_STREAMS 0 and answer a stream that still opens with GOAWAY(NO_ERROR, last_stream_id=0) and a
    close, processing nothing (with `goaway_at_start`, only these connections send that GOAWAY); later ones serve as
    scripted (a server at capacity or restarting, then back).
    `credit=N` returns the credit for request bodies (connection and stream WINDOW_UPDATE) in pieces of N bytes as
    they are read, a DATA frame's length at most (h2 returns it in large batches otherwise); `padding=N` pads every
    DATA frame of an answer with N bytes; `chatty=N` sends N PINGs and N SETTINGS frames before every answer.
    `handshake_wait` is how long a connection may take to finish its TLS handshake before it is dropped (a client
    that loads a large trust file between its connect and its ClientHello needs longer).
    """

    scheme = "https"

    def __init__(self, *, trusted: bool = True, http2: bool = True, goaway_after: int | None = None,
                 interleave: bool = False, max_concurrent_streams: int = 100, goaway_during_upload: int = 0,
                 goaway_on_connect: bool = False, window: int | None = None,
                 connection_window: int | None = None, goaway_grace: float = GOAWAY_GRACE,
                 tls_max: ssl.TLSVersion | None = None, refuse_bodies_before_ack: bool = False,
                 excess_goaway: bool = False, goaway_at_start: int | None = None, process_one: bool = False,
                 away_until: float = 0.0, credit: int | None = None, padding: int | None = None,
                 chatty: int = 0, handshake_wait: float = 10.0) -> None:
        super().__init__()
        ca = loopback_ca(trusted)
        self.ca_pem_path = ca.pem_path
        self.context = ca.server_context(["h2", "http/1.1"] if http2 else ["http/1.1"])
        if tls_max is not None:
            self.context.maximum_version = tls_max
        self.session_reused: dict[int, bool] = {}
        self.goaway_after = goaway_after
        self.interleave = interleave
        self.stream_resets: list[int] = []  # the connection of each stream the client reset
        self.max_concurrent_streams = max_concurrent_streams
        self.goaway_during_upload = goaway_during_upload
        self.goaway_on_connect = goaway_on_connect
        self.window = window
        self.connection_window = connection_window
        self.goaway_grace = goaway_grace
        self.refuse_bodies_before_ack = refuse_bodies_before_ack
        self.excess_goaway = excess_goaway
        self.goaway_at_start = goaway_at_start
        self.process_one = process_one
        self.away_until = away_until
        self.credit = credit
        self.padding = padding
        self.chatty = chatty
        self.handshake_wait = handshake_wait
        self.protocol_errors = 0
        self.peak_streams: dict[int, int] = {}  # each entry written by its connection's thread only
        self.streams_opened: dict[int, int] = {}
        self.arrivals: dict[str, int] = {}
        self.goaways: list[tuple[int, int]] = []  # (connection, last stream id) of each connection's GOAWAY
        self.pings: dict[int, int] = {}
        self.floods_closed: list[int] = []
        self.flood_goaways: dict[int, int] = {}
        self.client_goaways: list[tuple[int, int]] = []

    def clear(self) -> None:
        """Forget the recorded requests and the stream counts."""
        super().clear()
        self.streams_opened.clear()
        self.arrivals.clear()
        self.peak_streams.clear()
        self.goaways.clear()
        self.pings.clear()
        self.floods_closed.clear()
        self.flood_goaways.clear()
        self.client_goaways.clear()
        self.protocol_errors = 0

    def handle(self, sock: socket.socket, conn: int) -> None:
        tls = self.track(self.context.wrap_socket(sock, server_side=True,
                                                  do_handshake_on_connect=False))
        try:
            tls.settimeout(self.handshake_wait)
            tls.do_handshake()
            self.session_reused[conn] = tls.session_reused
            tls.settimeout(None)
            if tls.selected_alpn_protocol() == "h2":
                _H2Session(self, tls, conn).run()
            else:
                self.serve_http1(tls, conn)
        finally:
            self.untrack(tls)


class _H2Connection(H2Connection):
    # Request heads as long as the client sends (an API key of 300 KB); h2's own default is 64 KB.
    DEFAULT_MAX_HEADER_LIST_SIZE = 1 << 20


class _SentNotEnforced(Settings):
    """Local settings whose stream limit is sent but left to the session to enforce (h2 would end the
    connection)."""

    @property
    def max_concurrent_streams(self) -> int:
        return 2**32 + 1


class _H2Session:
    """One HTTP/2 connection, served on its own thread."""

    def __init__(self, server: TlsH2Server, sock: ssl.SSLSocket, conn: int):
        self.server, self.sock, self.conn = server, sock, conn
        self.away = time.monotonic() < server.away_until
        self.h2 = _H2Connection(H2Configuration(client_side=False, header_encoding=None))
        settings = {SettingCodes.MAX_CONCURRENT_STREAMS: 0 if self.away else server.max_concurrent_streams,
                    SettingCodes.MAX_HEADER_LIST_SIZE: _H2Connection.DEFAULT_MAX_HEADER_LIST_SIZE}
        if server.window:
            settings[SettingCodes.INITIAL_WINDOW_SIZE] = server.window
        self.h2.local_settings = _SentNotEnforced(client=False, initial_values=settings)
        self.inbound = bytearray()  # received, not yet a whole frame
        self.preface = True  # the client's connection preface is still to come
        self.limit_known = False  # the client acknowledged the settings
        self.over_limit: set[int] = set()  # streams to refuse
        self.events: deque = deque()
        self.streams: dict[int, tuple[list, bytearray]] = {}
        self.answered = 0
        self.highest_processed = 0  # the highest stream recorded
        self.highest_taken = 0  # the highest stream opened within the limit
        self.last_stream: int | None = None  # set once the connection is to end after this stream
        self.batch: list[tuple[int, Recorded, Reply]] = []  # interleaved answers still to send

    def run(self) -> None:
        self.h2.initiate_connection()
        if (grow := (self.server.connection_window or 0) - self.h2.inbound_flow_control_window) > 0:
            self.h2.increment_flow_control_window(grow)
        self.flush()
        try:
            if self.server.goaway_at_start is not None and (self.away or not self.server.away_until):
                return self.go_away_at_start(self.server.goaway_at_start)
            while self.step():
                self.flush()
        except H2Error:
            abort(self.sock)

    def go_away_at_start(self, last: int) -> None:
        """GOAWAY(NO_ERROR) naming `last`; streams that still open are counted, none processed; then the close."""
        self.sock.sendall(GoAwayFrame(last_stream_id=last).serialize())
        self.server.goaways.append((self.conn, last))
        end = time.monotonic() + self.server.goaway_grace
        while (left := end - time.monotonic()) > 0 and not self.server.stopping.is_set():
            if self.sock.pending() or select.select([self.sock], [], [], left)[0]:
                self.pump()
        close_gracefully(self.sock)
        self.server.stall(self.sock)

    def flush(self) -> None:
        if data := self.h2.data_to_send():
            self.sock.sendall(data)

    def pump(self) -> None:
        data = self.sock.recv(1 << 16)
        if not data:
            raise EOFError
        self.inbound += data
        # the rest of what is here too: a recv gives one TLS record, often one frame
        while len(self.inbound) < _READ_AHEAD and (self.sock.pending() or select.select([self.sock], [], [], 0)[0]):
            if not (data := self.sock.recv(1 << 16)):
                break  # the end, seen by the next pump
            self.inbound += data
        while frame := self.next_frame():
            self.receive(frame)
        self.flush()

    def next_frame(self) -> bytes:
        """The next whole frame received (the client's preface first), taken from `inbound`; b"" when there is
        none yet."""
        if self.preface:
            size = len(_PREFACE)
        elif len(self.inbound) >= 9:
            size = 9 + int.from_bytes(self.inbound[:3], "big")
        else:
            return b""
        if len(self.inbound) < size:
            return b""
        frame = bytes(self.inbound[:size])
        del self.inbound[:size]
        self.preface = False
        return frame

    def receive(self, frame: bytes) -> None:
        """Feeds h2 one frame, so that the streams open when a stream opens are counted as the frames came."""
        events = self.h2.receive_data(frame)
        server = self.server
        for ev in events:
            if isinstance(ev, SettingsAcknowledged):
                self.limit_known = True
            elif isinstance(ev, PingReceived):
                server.pings[self.conn] = server.pings.get(self.conn, 0) + 1
            elif isinstance(ev, RequestReceived):
                server.streams_opened[self.conn] = server.streams_opened.get(self.conn, 0) + 1
                target = dict(ev.headers).get(b":path", b"").decode("latin-1")
                server.arrivals[target] = server.arrivals.get(target, 0) + 1
                now = self.h2.open_inbound_streams
                if self.limit_known:
                    server.peak_streams[self.conn] = max(server.peak_streams.get(self.conn, 0), now)
                if now > server.max_concurrent_streams or (
                        server.refuse_bodies_before_ack and not self.limit_known and ev.stream_ended is None):
                    self.over_limit.add(ev.stream_id)
                else:
                    self.highest_taken = max(self.highest_taken, ev.stream_id)
        self.events.extend(events)

    def step(self) -> bool:
        """Handle one event; False when the connection is done."""
        if not self.events:
            if self.batch and not self.sock.pending() and not select.select([self.sock], [], [], 0.05)[0]:
                self.answer_batch()  # nothing more came for a moment
                return True
            self.pump()
            return True
        ev = self.events.popleft()
        if isinstance(ev, RequestReceived):
            return self.open_stream(ev)
        elif isinstance(ev, DataReceived):
            self.return_credit(ev)
            if ev.stream_id in self.streams:
                self.streams[ev.stream_id][1].extend(ev.data)
                if not ev.stream_ended:
                    return self.answer_at_data(ev.stream_id)
        elif isinstance(ev, StreamEnded) and ev.stream_id in self.streams:
            return self.request(ev.stream_id)
        elif isinstance(ev, StreamReset):
            self.streams.pop(ev.stream_id, None)
            if ev.remote_reset:
                self.server.stream_resets.append(self.conn)
        elif isinstance(ev, ConnectionTerminated):
            self.server.client_goaways.append((self.conn, ev.error_code))
            return False
        return True

    def return_credit(self, ev: DataReceived) -> None:
        n, step = ev.flow_controlled_length, self.server.credit
        if not step:
            self.h2.acknowledge_received_data(n, ev.stream_id)
            return
        for off in range(0, n, step):
            piece = min(step, n - off)
            self.h2.increment_flow_control_window(piece)
            if not ev.stream_ended:
                self.h2.increment_flow_control_window(piece, ev.stream_id)

    def chat(self) -> None:
        """PINGs and SETTINGS (the same values again) before an answer, as `chatty` asks."""
        for i in range(self.server.chatty):
            self.h2.ping(i.to_bytes(8, "big"))
            self.h2.update_settings({SettingCodes.MAX_CONCURRENT_STREAMS: self.server.max_concurrent_streams})

    def open_stream(self, ev: RequestReceived) -> bool:
        """A stream's request head: refused, ignored, or taken to be processed once its request has arrived."""
        sid = ev.stream_id
        if sid in self.over_limit and self.server.excess_goaway:
            self.h2.close_connection(error_code=ErrorCodes.PROTOCOL_ERROR, last_stream_id=self.highest_taken)
            self.flush()
            self.server.protocol_errors += 1
            close_gracefully(self.sock)
            return False
        if sid in self.over_limit and not self.server.goaway_on_connect:
            self.over_limit.discard(sid)
            if (st := self.h2.streams.get(sid)) is not None and st.open:  # else the client reset it meanwhile
                self.h2.reset_stream(sid, ErrorCodes.REFUSED_STREAM)
            return True
        if self.server.goaway_on_connect or self.away:
            self.last_stream = 0
            return self.go_away_when_drained()
        if self.last_stream is not None and sid > self.last_stream:
            return True  # above the GOAWAY sent or to come: never processed
        self.streams[sid] = (ev.headers, bytearray())
        if self.conn <= self.server.goaway_during_upload:
            self.go_away_during_upload()
        if ev.stream_ended is None:
            return self.answer_early(sid)
        return True

    def go_away_during_upload(self) -> None:
        """A stream has just opened: GOAWAY(NO_ERROR) naming the first stream whose request is still arriving, when
        there is one before it and no stream above that one was processed."""
        first = min(self.streams)
        if self.last_stream is None and self.highest_processed < first < max(self.streams):
            self.last_stream = first
            self.flush()
            # a raw frame: h2's own GOAWAY would stop it reading the first stream's body
            self.sock.sendall(GoAwayFrame(last_stream_id=first).serialize())
            self.server.goaways.append((self.conn, first))

    def recorded(self, sid: int) -> Recorded:
        raw, body = self.streams[sid]
        headers = [(n.decode("latin-1"), v.decode("latin-1")) for n, v in raw]
        pseudo = dict(h for h in headers if h[0].startswith(":"))
        return Recorded(pseudo.get(":method", ""), pseudo.get(":path", ""), headers, bytes(body), "HTTP/2",
                        self.conn)

    def take_unfinished(self, sid: int, fault: str) -> tuple[Recorded, Reply] | None:
        """The request of a stream whose body is still arriving, recorded with the body so far, and its reply, both
        taken when that reply's fault is `fault`; None (and nothing taken) otherwise."""
        rec = self.recorded(sid)
        reply = self.server.script.peek(rec)
        if reply.fault != fault:
            return None
        self.streams.pop(sid)
        self.highest_processed = max(self.highest_processed, sid)
        self.server.record(rec)
        self.server.script.pick(rec)
        return rec, reply

    def answer_early(self, sid: int) -> bool:
        """A request whose body is still to come: the reply, when it is "answer_early", goes now (the request is
        recorded without its body) and the stream is reset with NO_ERROR a moment later, the body still unread;
        else the reply waits for the body."""
        if self.take_unfinished(sid, "deaf") is not None:
            return self.go_deaf()
        taken = self.take_unfinished(sid, "answer_early")
        if taken is None:
            return True
        rec, reply = taken
        if reply.delay and self.server.stopping.wait(reply.delay):
            return False
        self.send_reply(sid, rec, reply)
        self.flush()
        if self.server.stopping.wait(EARLY_RESET_AFTER):
            return False
        if (st := self.h2.streams.get(sid)) is not None and st.open:  # else a short body has ended it already
            self.h2.reset_stream(sid, ErrorCodes.NO_ERROR)
        return True

    def answer_at_data(self, sid: int) -> bool:
        """A request whose body has begun to arrive: when its reply is "answer_at_data", the request is recorded with
        the body so far, and the reply and a RST_STREAM NO_ERROR go out together, the rest of the body unread."""
        taken = self.take_unfinished(sid, "answer_at_data")
        if taken is None:
            return True
        rec, reply = taken
        self.send_reply(sid, rec, reply)
        self.h2.reset_stream(sid, ErrorCodes.NO_ERROR)
        return True

    def request(self, sid: int) -> bool:
        if self.last_stream is not None and sid > self.last_stream:
            del self.streams[sid]  # above the GOAWAY to come: never processed
            return self.go_away_when_drained()
        rec = self.recorded(sid)
        del self.streams[sid]
        self.highest_processed = max(self.highest_processed, sid)
        self.server.record(rec)
        if self.server.process_one:
            return self.go_away_unanswered(sid)
        reply = self.server.script.pick(rec)
        if self.server.interleave and not (reply.fault or reply.delay or reply.pace or reply.body_size):
            self.batch.append((sid, rec, reply))
            return True
        if not self.answer(sid, rec, reply):
            return False
        self.answered += 1
        limit = self.server.goaway_after
        if self.last_stream is None and (reply.close or (limit is not None and self.answered >= limit)):
            self.last_stream = sid
        return self.go_away_when_drained()

    def go_away_when_drained(self) -> bool:
        """Once the connection is to end: when every stream up to the last one it processes is answered, GOAWAY
        naming that one, then close; False then."""
        if self.last_stream is None or any(s <= self.last_stream for s in self.streams):
            return True
        self.h2.close_connection(last_stream_id=self.last_stream)
        self.flush()
        if (self.conn, self.last_stream) not in self.server.goaways:
            self.server.goaways.append((self.conn, self.last_stream))
        if self.server.goaway_grace and self.server.stopping.wait(self.server.goaway_grace):
            return False
        close_gracefully(self.sock)
        self.server.stall(self.sock)  # until the client closes its side
        return False

    def go_away_unanswered(self, sid: int) -> bool:
        """GOAWAY(NO_ERROR) naming `sid`, processed and never answered, then the close; False."""
        self.flush()
        self.sock.sendall(GoAwayFrame(last_stream_id=sid).serialize())
        self.server.goaways.append((self.conn, sid))
        close_gracefully(self.sock)
        self.server.stall(self.sock)
        return False

    def answer(self, sid: int, rec: Recorded, reply: Reply) -> bool:
        if reply.delay and self.server.stopping.wait(reply.delay):
            return False
        self.chat()
        if reply.fault == "limit_0":
            self.h2.update_settings({SettingCodes.MAX_CONCURRENT_STREAMS: 0})
            self.flush()
        elif reply.fault == "goaway":
            self.last_stream = sid
            self.flush()
            self.sock.sendall(GoAwayFrame(last_stream_id=sid).serialize())
            self.server.goaways.append((self.conn, sid))
        if reply.hold is not None:
            while not reply.hold.wait(0.1):
                if self.server.stopping.is_set():
                    return False
        if reply.flood is not None:
            return self.flood(sid, reply.flood)
        fault = reply.fault
        if fault == "reset_head":
            abort(self.sock)
            return False
        if fault in ("reset", "refuse_stream"):
            refused = fault == "refuse_stream"
            self.h2.reset_stream(sid, ErrorCodes.REFUSED_STREAM if refused else _reset_code(reply))
            return True
        if fault == "stall":
            return True
        if fault == "deaf":
            return self.go_deaf()
        if fault == "close":
            close_gracefully(self.sock)
            self.server.stall(self.sock)
            return False
        return self.send_reply(sid, rec, reply)

    def flood(self, sid: int, kind: str) -> bool:
        """Sends frames of `kind` (FLOODS) without end, reading what the client sends meanwhile; False once the client
        has closed the connection or the server stops."""
        frame, after_head = FLOODS[kind]
        if after_head:
            self.h2.send_headers(sid, [(":status", "200")])
        self.flush()
        blob = frame(sid) * max(1, (1 << 16) // len(frame(sid)))
        try:
            while not self.server.stopping.is_set():
                while self.sock.pending() or select.select([self.sock], [], [], 0)[0]:
                    if not (data := self.sock.recv(1 << 16)):
                        raise EOFError
                    self.note_goaway(data)
                self.sock.sendall(blob)
        except (OSError, EOFError, H2Error):
            if not self.server.stopping.is_set():
                self.read_rest()
                self.server.floods_closed.append(self.conn)
        return False

    def read_rest(self) -> None:
        """Reads what the client sent before it closed the connection (a write to it failed already)."""
        try:
            self.sock.settimeout(0)
            while data := self.sock.recv(1 << 16):
                self.note_goaway(data)
        except (OSError, ValueError, H2Error):
            pass

    def note_goaway(self, data: bytes) -> None:
        for ev in self.h2.receive_data(data):
            if isinstance(ev, ConnectionTerminated):
                self.server.flood_goaways[self.conn] = ev.error_code

    def go_deaf(self) -> bool:
        """Reads and writes nothing more on this connection, which stays open until the server stops; False."""
        self.server.stopping.wait()
        return False

    def send_reply(self, sid: int, rec: Recorded, reply: Reply) -> bool:
        fault = reply.fault
        headers = [(":status", str(reply.status))]
        headers += [(n.lower(), v) for n, v in reply.framed_headers(False)
                    if n.lower() not in _HOP_BY_HOP]
        send_body = reply.has_body and rec.method != "HEAD" and reply.size > 0
        partial = fault in ("reset_body", "stall_body")
        try:
            if fault == "open_head":
                self.h2.send_headers(sid, headers)
                return True
            self.h2.send_headers(sid, headers, end_stream=not send_body)
            if not send_body:
                return True
            for piece in reply.chunks(reply.size // 2 if partial else None):
                self.send_data(sid, piece)
                if reply.pace:
                    self.flush()
            if fault == "reset_body":
                self.h2.reset_stream(sid, _reset_code(reply))
            elif fault != "stall_body":
                self.h2.end_stream(sid)
        except H2Error:
            pass  # the client reset the stream meanwhile
        return True

    def answer_batch(self) -> None:
        """Sends the batched answers: every head, then one frame of each body in turn until all have ended."""
        bodies = []
        for sid, rec, reply in self.batch:
            body = reply.body if reply.has_body and rec.method != "HEAD" else b""
            headers = [(":status", str(reply.status))]
            headers += [(n.lower(), v) for n, v in reply.framed_headers(False) if n.lower() not in _HOP_BY_HOP]
            self.h2.send_headers(sid, headers, end_stream=not body)
            if body:
                bodies.append((sid, memoryview(body)))
            self.answered += 1
        self.batch.clear()
        self.flush()
        try:
            while bodies:
                left, moved = [], False
                for sid, view in bodies:
                    n = min(self.h2.local_flow_control_window(sid), self.h2.max_outbound_frame_size, len(view))
                    if n > 0:
                        self.h2.send_data(sid, view[:n].tobytes(), end_stream=n == len(view))
                        moved = True
                    if n < len(view):
                        left.append((sid, view[n:]))
                self.flush()
                if not moved:
                    self.pump()  # every stream left waits for a WINDOW_UPDATE
                bodies = left
        except H2Error:
            pass  # the client reset a stream meanwhile

    def send_data(self, sid: int, data: bytes) -> None:
        view = memoryview(data)
        pad = self.server.padding
        cost = pad + 1 if pad is not None else 0  # the pad length's byte and the padding count against windows
        while view:
            window = min(self.h2.local_flow_control_window(sid), self.h2.max_outbound_frame_size) - cost
            if window <= 0:
                self.flush()
                self.pump()  # wait for WINDOW_UPDATE; other events stay queued
                if (st := self.h2.streams.get(sid)) is None or st.closed:
                    raise StreamClosedError(sid)  # the client reset it: no WINDOW_UPDATE is coming
                continue
            self.h2.send_data(sid, view[:window].tobytes(), pad_length=pad)
            view = view[window:]
            self.flush()


def _reset_code(reply: Reply) -> int:
    """The RST_STREAM code of a "reset" or "reset_body" reply."""
    return ErrorCodes.INTERNAL_ERROR if reply.reset_code is None else reply.reset_code
