"""HTTP/1.1: an answer that arrives while the request body is still being sent is that request's answer, whatever the
server does with the connection afterwards, and the connection it came on is never used again (a proxy in front of
such a server closes it once the answer is through, although the answer keeps it alive)."""

import socket
import threading

import pytest

from helpers import sdk_for
from support import LoopbackServer
from support.http1 import Reader, abort, header_value, read_head

ANSWER = b"HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"
# More than the socket buffers of both ends hold: the server answers before the body can have arrived.
LARGE = 16_000_000

# mode: what the server does after answering, and whether the next request may use the same connection
MODES = {
    "fin": False,          # 50 ms later: a FIN, the body never read (the socket closed a few seconds later)
    "rst": False,          # 50 ms later: a TCP reset, the body never read
    "close_on_next": False,  # reads the rest of the body, then closes unanswered when the next request arrives
    "read_first": True,    # control: reads the whole body before answering, keeps the connection
}


class EarlyAnswerServer(LoopbackServer):
    """Answers every request 201 (no body) as soon as its head has arrived, then acts as `mode` says."""

    def __init__(self, mode: str) -> None:
        super().__init__()
        self.mode = mode
        self.requests: list[tuple[str, int, int]] = []  # (target, Content-Length, connection)
        self._lock = threading.Lock()

    def handle(self, sock: socket.socket, conn: int) -> None:
        reader = Reader(sock)
        while (head := read_head(reader)) is not None:
            if self.mode == "close_on_next" and any(c == conn for _, _, c in self.requests):
                return  # a kept-alive connection that was marked for closing: the request goes unanswered
            line, headers = head
            length = int(header_value(headers, "Content-Length") or 0)
            with self._lock:
                self.requests.append((line.split(" ")[1], length, conn))
            if self.mode == "read_first":
                reader.read(length)
            sock.sendall(ANSWER)
            if self.mode == "close_on_next":
                reader.read(length)
            elif self.mode != "read_first":
                break
        if self.mode in ("fin", "rst") and not self.stopping.wait(0.05):
            if self.mode == "rst":
                abort(sock)
                return
            socket.socket.shutdown(sock, socket.SHUT_WR)
            self.stopping.wait(5)


@pytest.mark.parametrize("mode", list(MODES))
async def test_early_answer_is_the_result_and_its_connection_is_not_reused(server_factory, mode):
    server = server_factory(EarlyAnswerServer, mode=mode)
    admin = sdk_for(server.url, timeout_secs=60).admin

    assert await admin.create_tag("first", label="x" * LARGE) is None
    assert await admin.create_tag("second", label="x") is None

    reused = MODES[mode]
    assert [(target, conn) for target, _, conn in server.requests] == [
        ("/v0/endpoints/first/tags", 1), ("/v0/endpoints/second/tags", 1 if reused else 2)]
    assert server.requests[0][1] > LARGE
