"""HTTP/1.1: an answer that arrives while the request body is still being sent is that request's answer, whatever the
server does with the connection afterwards (it may reset it), over TLS as over TCP; the connection it came on is
never used again (a proxy in front of such a server closes it once the answer is through, although the answer keeps
it alive), and the request is not sent again."""

import socket
import threading

import pytest

from helpers import sdk_for
from support import LoopbackServer, loopback_ca
from support.http1 import Reader, abort, header_value, read_head
from trelvane_sdk._core import ApiError, HttpError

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


# answer: (raw response, the call's error text)
WHOLE_ANSWERS = {
    "413-length": (b"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 8\r\nConnection: close\r\n\r\ntoo big!",
                   "API error (status 413): too big!"),
    "400-chunked": (b"HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                    b"4\r\nnope\r\n0\r\n\r\n", "API error (status 400): nope"),
}
UPLOAD = "x" * 4_000_000
CALLS = 4  # each on a new SDK object: the answer races the upload afresh


class AnswerThenResetServer(LoopbackServer):
    """Reads the head of each request, sends `answer` whole, then ends the connection with the body unread: a TCP
    reset, or a close (which the kernel turns into a reset). Over TLS with `tls`. Records (target, connection) of
    each head read. Its answers leave at once (TCP_NODELAY): with Nagle's rule they could wait behind an
    unacknowledged TLS session ticket and be thrown away by the reset, unsent."""

    def __init__(self, answer: bytes, after: str, tls: bool) -> None:
        super().__init__()
        self.scheme = "https" if tls else "http"
        self.answer = answer
        self.after = after
        self.context = loopback_ca().server_context(["http/1.1"]) if tls else None
        self.heads: list[tuple[str, int]] = []
        self._lock = threading.Lock()

    def handle(self, sock: socket.socket, conn: int) -> None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.context is not None:
            sock = self.track(self.context.wrap_socket(sock, server_side=True))
        head = read_head(Reader(sock))
        if head is None:  # the connection that learnt the server's ALPN choice
            return
        with self._lock:
            self.heads.append((head[0].split(" ")[1], conn))
        if self.answer:
            sock.sendall(self.answer)
        if self.after == "rst":
            abort(sock)
        else:
            socket.socket.close(sock)  # no close_notify: the unread body makes it a reset


@pytest.mark.parametrize("after", ["rst", "close"])
@pytest.mark.parametrize("answer", list(WHOLE_ANSWERS))
@pytest.mark.parametrize("tls", [False, True], ids=["http1", "tls-http1"])
async def test_whole_answer_then_reset_is_the_result_and_the_request_goes_once(server_factory, trusted_ca, tls,
                                                                                answer, after):
    raw, text = WHOLE_ANSWERS[answer]
    server = server_factory(AnswerThenResetServer, answer=raw, after=after, tls=tls)
    for _ in range(CALLS):
        with pytest.raises(ApiError) as info:
            await sdk_for(server.url, timeout_secs=60).kvstore.create_set("k", UPLOAD)
        assert str(info.value) == text
    targets = [target for target, _ in server.heads]
    assert targets == ["/kv/rest/v1/sets"] * CALLS  # one head per call: nothing was sent again
    assert len({conn for _, conn in server.heads}) == CALLS


@pytest.mark.parametrize("after", ["rst", "close"])
@pytest.mark.parametrize("tls", [False, True], ids=["http1", "tls-http1"])
async def test_request_read_then_reset_unanswered_goes_once(server_factory, trusted_ca, tls, after):
    """Part of the body may have gone out in writes the client library had not counted (TLS records of a write that
    then failed): the server read the head, so the call fails and the request is not sent again."""
    server = server_factory(AnswerThenResetServer, answer=b"", after=after, tls=tls)
    for _ in range(CALLS):
        with pytest.raises(HttpError) as info:
            await sdk_for(server.url, timeout_secs=60).kvstore.create_set("k", UPLOAD)
        assert str(info.value) == f"HTTP error: error sending request for url ({server.url}/kv/rest/v1/sets)"
    assert [target for target, _ in server.heads] == ["/kv/rest/v1/sets"] * CALLS
