"""tests/support/h2raw.py: an HTTPS server that speaks HTTP/2 frame by frame, for conversations a library server will
not hold: DATA for streams the client reset, PINGs of its own paced by the client's answers, PINGs whose answers it
does not read."""

from __future__ import annotations

import asyncio
import random
import socket
import ssl
import struct
import threading

import hpack

from .tls import loopback_ca

DATA, HEADERS, PRIORITY, RST_STREAM, SETTINGS, PUSH, PING, GOAWAY, WINDOW_UPDATE, CONTINUATION = range(10)
ACK, END_STREAM, END_HEADERS, PADDED, PRIORITY_FLAG = 0x1, 0x1, 0x4, 0x8, 0x20
BODY = b'{"data":{"value":"v"}}'
# blocks that leave the client's header table as it is: ":status: 200" from the static table, then literals never
# indexed ("content-length: 1000"; "x-t: 1")
_UNIT_HEAD = b"\x88\x0f\x0d\x041000"
_TRAILERS = b"\x00\x03x-t\x011"
_PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"


def frame(kind: int, flags: int, sid: int, payload: bytes = b"") -> bytes:
    return len(payload).to_bytes(3, "big") + bytes([kind, flags]) + sid.to_bytes(4, "big") + payload


class RawH2Server:
    """HTTP/2 over TLS (the test CA's certificate) on 127.0.0.1, an asyncio loop on a thread of its own.

    A request's target is named by its path's last segment. By default a request is answered once its stream ends:
    200 with `body` in one DATA frame.
    `late=N`: a request named "late..." gets a 200 head declaring its whole body and 50 bytes of it, then nothing;
    one named "side..." waits unanswered. Once the client has reset N streams and `side` requests wait, the server
    writes for every "late" stream `frames` DATA frames of `piece` bytes (within the stream's window: what a server
    that reads resets late still has in flight), then answers the waiting ones.
    `after_ping=True`: instead, the late DATA goes to the streams whose resets came before a PING of the client's,
    once that PING is answered (what no conformant server sends: it has shown it read those resets).
    `bdp=True`: windows stay at 65,535; every DATA frame of a request body is credited at once (connection and
    stream), and a PING goes out whenever body data arrives while none of the server's PINGs is unanswered.
    `ping_every=S`: once a connection's first request is answered, the server sends `pings` PINGs, each S seconds
    after the answer to the one before (`pings_done` is set after the last answer).
    `paired=True`: each of those PINGs goes in one write with a SETTINGS frame, and the next pair waits for both
    answers.
    `deaf=True`: the client's PINGs are never answered, and a request without a body (a unit call: its head is not
    decoded) gets a 200 head declaring 1,000 bytes and nothing more (the call ends there and the client resets its
    stream). With `settle` ("oldest", "newest" or "random"), a request with a body makes the server write, for every
    such stream of its connection in that order, RST_STREAM(NO_ERROR) and two trailer blocks (all that such a stream
    is owed), then answer it.
    A request named "flood" is followed by PINGs without end, its answers left unread, until the client closes the
    connection (`closed_by_client`).
    `refuse_bursts=((skip, n), ...)`: on every connection, the requests numbered skip+1 .. skip+n in the order they
    arrive there are refused (RST_STREAM REFUSED_STREAM, not processed); `refuse_name`: a request of that name is
    refused every time. `opening`: what every connection does right after its TLS handshake instead of HTTP/2:
    "close" (close_notify and FIN), "reset" (RST) or "goaway" (GOAWAY(NO_ERROR, last_stream_id=0) before any
    SETTINGS, then it reads until the client closes).
    Records: `connections`, `requests` [(connection, method, name)], `processed` [name] (requests answered),
    `refused` (streams refused), `heads_sent` (late heads), `resets`, `pings_sent`, `pings_received` (the client's),
    `units` (deaf unit calls), `client_goaways` [(connection, error code)], `ended` (connections over, in the order
    they ended).
    """

    scheme = "https"

    def __init__(self, *, late: int = 0, side: int = 0, frames: int = 300, piece: int = 64, after_ping: bool = False,
                 bdp: bool = False, ping_every: float | None = None, pings: int = 0, paired: bool = False,
                 deaf: bool = False, settle: str | None = None, body: bytes = BODY,
                 refuse_bursts: tuple[tuple[int, int], ...] = (), refuse_name: str | None = None,
                 opening: str | None = None) -> None:
        self.late, self.side, self.frames, self.piece, self.after_ping = late, side, frames, piece, after_ping
        self.bdp, self.ping_every, self.pings, self.paired, self.body = bdp, ping_every, pings, paired, body
        self.deaf, self.settle = deaf, settle
        self.refuse_bursts, self.refuse_name, self.opening = refuse_bursts, refuse_name, opening
        self.processed: list[str] = []
        self.refused = 0
        self.port = 0
        self.connections = 0
        self.requests: list[tuple[int, str, str]] = []
        self.heads_sent = 0
        self.resets = 0
        self.pings_sent = 0
        self.pings_received = 0
        self.units = 0
        self.pings_done = threading.Event()
        self.client_goaways: list[tuple[int, int]] = []
        self.closed_by_client: list[int] = []
        self.ended: list[int] = []
        self._loop: asyncio.AbstractEventLoop | None = None
        self._thread: threading.Thread | None = None
        self._writers: set[asyncio.StreamWriter] = set()

    @property
    def url(self) -> str:
        return f"https://127.0.0.1:{self.port}"

    def start(self) -> RawH2Server:
        ready = threading.Event()
        self._loop = asyncio.new_event_loop()

        def run() -> None:
            asyncio.set_event_loop(self._loop)
            ctx = loopback_ca().server_context(["h2"])
            server = self._loop.run_until_complete(
                asyncio.start_server(self._serve, "127.0.0.1", 0, ssl=ctx, backlog=4096, limit=1 << 20))
            self.port = server.sockets[0].getsockname()[1]
            ready.set()
            self._loop.run_forever()
            server.close()
            for w in self._writers:
                w.transport.abort()
            tasks = asyncio.all_tasks(self._loop)
            for t in tasks:
                t.cancel()
            self._loop.run_until_complete(asyncio.gather(*tasks, return_exceptions=True))
            self._loop.close()

        self._thread = threading.Thread(target=run, daemon=True, name="RawH2Server")
        self._thread.start()
        ready.wait(10)
        return self

    def stop(self) -> None:
        if self._thread is not None:
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(10)
            self._thread = None

    def __enter__(self) -> RawH2Server:
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    async def _serve(self, reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
        self.connections += 1
        conn = self.connections
        self._writers.add(writer)
        try:
            if self.opening == "reset":
                writer.get_extra_info("socket").setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                writer.transport.abort()
                return
            if self.opening == "close":
                return
            if self.opening == "goaway":
                writer.write(frame(GOAWAY, 0, 0, bytes(8)))
                while await reader.read(1 << 16):
                    pass
                return
            await _Conn(self, conn, reader, writer).run()
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError):
            pass
        finally:
            self.ended.append(conn)
            self._writers.discard(writer)
            writer.close()


class _Conn:
    def __init__(self, server: RawH2Server, conn: int, reader: asyncio.StreamReader,
                 writer: asyncio.StreamWriter) -> None:
        self.s, self.conn, self.r, self.w = server, conn, reader, writer
        self.enc, self.dec = hpack.Encoder(), hpack.Decoder()
        self.dec.max_allowed_table_size = 1 << 20
        self.window = 65535  # the connection's send window
        self.window_moved = asyncio.Event()
        self.blocks: dict[int, list] = {}
        self.late: list[int] = []
        self.reset_ids: list[int] = []
        self.waiting: list[int] = []
        self.answered = 0
        self.ping_out = False
        self.ping_answered = asyncio.Event()
        self.settings_answered = asyncio.Event()
        self.units: list[int] = []
        self.flooding = False
        self.tasks: list[asyncio.Task] = []
        self.arrived = 0  # requests on this connection
        self.queued: list[bytes] = []  # frames written together once the frames read so far are handled

    def send(self, data: bytes) -> None:
        self.queued.append(data)  # behind any frames queued by send_soon
        self.flush()

    def send_soon(self, data: bytes) -> None:
        """Sends `data` with the other frames queued while the frames already read are handled (one TLS record and
        one write for many unit heads); anything sent meanwhile goes after them."""
        if not self.queued:
            asyncio.get_running_loop().call_soon(self.flush)
        self.queued.append(data)

    def flush(self) -> None:
        if self.queued:
            data, self.queued = b"".join(self.queued), []
            if not self.w.is_closing():
                self.w.write(data)

    async def run(self) -> None:
        if await self.r.readexactly(len(_PREFACE)) != _PREFACE:
            return
        settings = struct.pack(">HI", 3, 100000)  # MAX_CONCURRENT_STREAMS
        self.send(frame(SETTINGS, 0, 0, settings))
        while True:
            head = await self.r.readexactly(9)
            length = int.from_bytes(head[:3], "big")
            kind, flags, sid = head[3], head[4], int.from_bytes(head[5:9], "big") & 0x7FFFFFFF
            payload = await self.r.readexactly(length) if length else b""
            await self.on_frame(kind, flags, sid, payload)
            if self.flooding:
                return await self.flood_pings()
            if self.tasks:
                await asyncio.sleep(0)  # reading goes on while a writer waits for the client to take its bytes

    async def on_frame(self, kind: int, flags: int, sid: int, p: bytes) -> None:
        if kind == SETTINGS and not flags & ACK:
            self.send(frame(SETTINGS, ACK, 0))
        elif kind == SETTINGS:
            self.settings_answered.set()
        elif kind == PING and flags & ACK:
            self.ping_out = False
            self.ping_answered.set()
        elif kind == PING:
            self.s.pings_received += 1
            if self.s.deaf:
                return
            self.send(frame(PING, ACK, 0, p))
            if self.s.after_ping and self.reset_ids:
                shown, self.reset_ids = set(self.reset_ids), []
                due = [sid for sid in self.late if sid in shown]
                self.late = [sid for sid in self.late if sid not in shown]
                self.tasks.append(asyncio.ensure_future(self.send_late(due)))
        elif kind == WINDOW_UPDATE and sid == 0:
            self.window += struct.unpack(">I", p)[0] & 0x7FFFFFFF
            self.window_moved.set()
        elif kind == GOAWAY:
            self.s.client_goaways.append((self.conn, struct.unpack(">I", p[4:8])[0]))
        elif kind == RST_STREAM:
            self.s.resets += 1
            self.reset_ids.append(sid)
            if not self.s.after_ping:
                self.maybe_send_late()
        elif kind in (HEADERS, CONTINUATION) and self.s.deaf:
            # heads left undecoded: a unit call's has no body; one with a body is answered at its end
            if kind == HEADERS and flags & END_STREAM:
                self.s.units += 1
                self.send_soon(frame(HEADERS, END_HEADERS, sid, _UNIT_HEAD))
                self.units.append(sid)
        elif kind in (HEADERS, CONTINUATION):
            if kind == HEADERS:
                pad = p[0] if flags & PADDED else 0
                p = p[(1 if flags & PADDED else 0) + (5 if flags & PRIORITY_FLAG else 0):len(p) - pad]
                self.blocks[sid] = [p, bool(flags & END_STREAM)]
            else:
                self.blocks[sid][0] += p
            if flags & END_HEADERS:
                block, ended = self.blocks.pop(sid)
                fields = {_text(k): _text(v) for k, v in self.dec.decode(block, raw=True)}
                name = fields[":path"].split("?")[0].rstrip("/").split("/")[-1]
                self.s.requests.append((self.conn, fields[":method"], name))
                await self.request(sid, name, ended)
        elif kind == DATA and p:
            if self.s.bdp:
                credit = struct.pack(">I", len(p))
                self.send(frame(WINDOW_UPDATE, 0, 0, credit) + frame(WINDOW_UPDATE, 0, sid, credit))
                if not self.ping_out:
                    self.ping_out = True
                    self.s.pings_sent += 1
                    self.send(frame(PING, 0, 0, b"estimate"))
            if flags & END_STREAM:
                if self.s.settle:
                    self.settle_units()
                await self.answer(sid)
        elif kind == DATA and flags & END_STREAM:
            if self.s.settle:
                self.settle_units()
            await self.answer(sid)

    async def request(self, sid: int, name: str, ended: bool) -> None:
        self.arrived += 1
        if name == self.s.refuse_name or any(skip < self.arrived <= skip + n for skip, n in self.s.refuse_bursts):
            self.s.refused += 1
            self.send(frame(RST_STREAM, 0, sid, struct.pack(">I", 7)))  # REFUSED_STREAM
            return
        if self.s.late and name.startswith("late"):
            size = 50 + self.s.piece * self.s.frames
            self.send(self.head(sid, [("content-type", "application/json"), ("content-length", str(size))]))
            await self.take_window(50)
            self.send(frame(DATA, 0, sid, b" " * 50))
            self.s.heads_sent += 1
            self.late.append(sid)
        elif self.s.late and name.startswith("side"):
            self.waiting.append(sid)
            self.maybe_send_late()
        elif name == "flood":
            self.flooding = True
        elif ended:
            await self.answer(sid, name)

    def head(self, sid: int, fields: list[tuple[str, str]], end: bool = False) -> bytes:
        return frame(HEADERS, END_HEADERS | (END_STREAM if end else 0), sid,
                     self.enc.encode([(":status", "200")] + fields))

    async def answer(self, sid: int, name: str | None = None) -> None:
        if name is not None:
            self.s.processed.append(name)
        body = self.s.body
        self.send(self.head(sid, [("content-type", "application/json"), ("content-length", str(len(body)))]))
        await self.take_window(len(body))
        self.send(frame(DATA, END_STREAM, sid, body))
        self.answered += 1
        if self.answered == 1 and self.s.ping_every is not None:
            self.tasks.append(asyncio.ensure_future(self.paced_pings()))

    async def take_window(self, n: int) -> None:
        while self.window < n:
            self.window_moved.clear()
            await self.window_moved.wait()
        self.window -= n

    def maybe_send_late(self) -> None:
        if self.s.resets >= self.s.late and len(self.waiting) >= self.s.side and self.late:
            late, self.late = self.late, []
            self.tasks.append(asyncio.ensure_future(self.send_late(late)))  # the reader goes on meanwhile

    async def send_late(self, late: list[int]) -> None:
        piece, frames = self.s.piece, self.s.frames
        for sid in late:
            await self.take_window(piece * frames)
            if not await self.write(frame(DATA, 0, sid, b" " * piece) * frames):
                return
        for sid in self.waiting:
            await self.answer(sid)

    async def write(self, data: bytes) -> bool:
        """Writes `data` once the client has taken what came before; False once the connection is gone."""
        try:
            if self.w.is_closing():
                return False
            self.w.write(data)
            await self.w.drain()
            await asyncio.sleep(0)  # drain() need not yield once the socket is gone: the loss is seen here
            return not self.w.is_closing()
        except (ConnectionError, ssl.SSLError):
            return False

    def settle_units(self) -> None:
        units, self.units = self.units, []
        if self.s.settle == "newest":
            units.reverse()
        elif self.s.settle == "random":
            random.Random(7).shuffle(units)
        ends = END_STREAM | END_HEADERS
        owed = (frame(RST_STREAM, 0, sid, bytes(4)) + frame(HEADERS, ends, sid, _TRAILERS) * 2 for sid in units)
        self.send(b"".join(owed))

    async def paced_pings(self) -> None:
        for i in range(self.s.pings):
            self.ping_answered.clear()
            self.settings_answered.clear()
            ping = frame(PING, 0, 0, i.to_bytes(8, "big"))
            self.send(ping + frame(SETTINGS, 0, 0) if self.s.paired else ping)
            self.s.pings_sent += 1
            await self.ping_answered.wait()
            if self.s.paired:
                await self.settings_answered.wait()
            await asyncio.sleep(self.s.ping_every)
        self.s.pings_done.set()

    async def flood_pings(self) -> None:
        """PINGs without end, nothing read, until the client closes the connection; then what it wrote is read."""
        blob = frame(PING, 0, 0, b"\0" * 8) * 4096
        while await self.write(blob):
            pass
        self.s.closed_by_client.append(self.conn)
        rest = bytes(self.r._buffer)  # what the reader took in before the close, from a frame's start
        while len(rest) >= 9:
            length = int.from_bytes(rest[:3], "big")
            if rest[3] == GOAWAY and len(rest) >= 17:
                self.s.client_goaways.append((self.conn, struct.unpack(">I", rest[13:17])[0]))
            rest = rest[9 + length:]


def _text(v: bytes | str) -> str:
    return v.decode() if isinstance(v, bytes) else v
