"""tests/support/http1.py: HTTP/1.1 wire format shared by every loopback server.

Header names and values are kept as latin-1 text, so every byte received survives unchanged.
"""

from __future__ import annotations

import json
import socket
import struct
from dataclasses import dataclass, field
from http import HTTPStatus

MAX_LINE = 1 << 20  # request heads carry API keys of up to 300 KB

Headers = list[tuple[str, str]]


class ProtocolError(ValueError):
    """The peer sent something that is not HTTP/1.1."""


@dataclass
class Recorded:
    """One request as a server received it."""

    method: str
    target: str  # raw request-target as sent: path and query, never normalised
    headers: Headers = field(default_factory=list)  # received order, original casing
    body: bytes = b""
    version: str = "HTTP/1.1"  # "HTTP/1.1", "HTTP/1.0" or "HTTP/2"
    conn: int = 0  # serial number of the connection it arrived on, from 1

    def header(self, name: str, default: str | None = None) -> str | None:
        """First value of header `name` (any casing), else `default`."""
        return next(iter(self.header_values(name)), default)

    def header_values(self, name: str) -> list[str]:
        lower = name.lower()
        return [v for n, v in self.headers if n.lower() == lower]

    @property
    def path(self) -> str:
        return self.target.partition("?")[0]

    @property
    def query(self) -> str | None:
        """Text after the first "?", or None when the target has no "?"."""
        path, mark, query = self.target.partition("?")
        return query if mark else None

    def json(self):
        return json.loads(self.body)


def header_value(headers: Headers, name: str) -> str | None:
    lower = name.lower()
    return next((v for n, v in headers if n.lower() == lower), None)


class Reader:
    """Buffered reads from a socket (plain or TLS); EOFError when the peer closes early."""

    def __init__(self, sock: socket.socket):
        self.sock = sock
        self.buf = bytearray()

    def _fill(self) -> None:
        data = self.sock.recv(1 << 16)
        if not data:
            raise EOFError
        self.buf += data

    def readline(self) -> bytes:
        while (end := self.buf.find(b"\n")) < 0:
            if len(self.buf) > MAX_LINE:
                raise ProtocolError("line too long")
            self._fill()
        line = bytes(self.buf[: end + 1])
        del self.buf[: end + 1]
        return line

    def read(self, n: int) -> bytes:
        while len(self.buf) < n:
            self._fill()
        data = bytes(self.buf[:n])
        del self.buf[:n]
        return data

    def read_to_eof(self) -> bytes:
        try:
            while True:
                self._fill()
        except (EOFError, OSError):
            pass
        return self.take()

    def take(self) -> bytes:
        """Everything buffered so far."""
        data = bytes(self.buf)
        self.buf.clear()
        return data


def read_head(reader: Reader) -> tuple[str, Headers] | None:
    """Start line and header fields; None on a clean close before the first byte."""
    try:
        line = reader.readline()
        while line in (b"\r\n", b"\n"):  # stray empty lines before a message are allowed
            line = reader.readline()
    except EOFError:
        if reader.buf:
            raise
        return None
    headers: Headers = []
    while (raw := reader.readline()) not in (b"\r\n", b"\n"):
        name, colon, value = raw.decode("latin-1").rstrip("\r\n").partition(":")
        if not colon or not name or name != name.strip():
            raise ProtocolError(f"bad header line {raw!r}")
        headers.append((name, value.strip(" \t")))
    return line.decode("latin-1").rstrip("\r\n"), headers


def is_chunked(headers: Headers) -> bool:
    te = header_value(headers, "Transfer-Encoding")
    return te is not None and te.split(",")[-1].strip().lower() == "chunked"


def read_body(reader: Reader, headers: Headers, until_eof: bool = False) -> bytes:
    """Body framed by chunked coding or Content-Length; else to EOF when `until_eof`, else none."""
    if is_chunked(headers):
        chunks = []
        while size := int(reader.readline().split(b";")[0].strip(), 16):
            chunks.append(reader.read(size))
            reader.read(2)
        while reader.readline() not in (b"\r\n", b"\n"):  # trailer fields
            pass
        return b"".join(chunks)
    length = header_value(headers, "Content-Length")
    if length is not None:
        return reader.read(int(length))
    return reader.read_to_eof() if until_eof else b""


def read_request(reader: Reader, conn: int = 0) -> Recorded | None:
    """Next request on a connection, answering "Expect: 100-continue"; None at a clean close."""
    head = read_head(reader)
    if head is None:
        return None
    line, headers = head
    parts = line.split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        raise ProtocolError(f"bad request line {line!r}")
    method, target, version = parts
    expect = header_value(headers, "Expect")
    if expect and expect.lower() == "100-continue" and not reader.buf:
        reader.sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    body = read_body(reader, headers)
    return Recorded(method, target, headers, body, version, conn)


def read_response(reader: Reader, method: str) -> tuple[str, Headers, bytes]:
    """Final response (interim 1xx skipped): status line, headers, body."""
    while True:
        head = read_head(reader)
        if head is None:
            raise EOFError
        line, headers = head
        status = int(line.split(" ")[1])
        if status >= 200 or status == 101:
            break
    if method == "HEAD" or status in (204, 304) or status < 200:
        return line, headers, b""
    return line, headers, read_body(reader, headers, until_eof=True)


def wants_close(rec: Recorded) -> bool:
    """Whether the client asked for the connection to end after this exchange."""
    tokens = {t.strip().lower() for v in rec.header_values("Connection") for t in v.split(",")}
    if rec.version == "HTTP/1.0":
        return "keep-alive" not in tokens
    return "close" in tokens


def status_line(status: int) -> bytes:
    try:
        reason = HTTPStatus(status).phrase
    except ValueError:
        reason = "Unknown"
    return f"HTTP/1.1 {status} {reason}\r\n".encode("latin-1")


def encode_fields(headers: Headers) -> bytes:
    """Header lines and the empty line that ends a head."""
    return b"".join(f"{n}: {v}\r\n".encode("latin-1") for n, v in headers) + b"\r\n"


def encode_head(status: int, headers: Headers) -> bytes:
    return status_line(status) + encode_fields(headers)


def abort(sock: socket.socket) -> None:
    """Close with a TCP reset (no FIN, no TLS close_notify)."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()
