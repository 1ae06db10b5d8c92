"""A response is a response only when its head is whole and well-formed: a head cut before its blank line, a
malformed status line, an unsolicited 101 or conflicting Content-Length values fail the call with HttpError at the
send stage, and the connection that carried them is never used again. Heads real servers send stay accepted."""

from dataclasses import dataclass

import pytest

from helpers import sdk_for
from support import RecordingServer, TlsH2Server
from trelvane_sdk._core import HttpError

OK = b'{"data":[]}'
LENGTH_OK = b"Content-Length: 11\r\n\r\n" + OK

# (call, what it gives for the answer OK): a record, an admin operation that reads its body, two that drop it
# (the second sends a body)
OPS = {
    "record": (lambda s: s.admin.list_chains(), lambda r: r.data == []),
    "admin-unit": (lambda s: s.admin.create_token("e"), lambda r: r is None),
    "dropping-unit": (lambda s: s.streams.delete_stream("s1"), lambda r: r is None),
    "dropping-unit-with-body": (lambda s: s.kvstore.update_list("k", add_items=["a"]), lambda r: r is None),
}

TRANSPORTS = {
    "http1": (RecordingServer, {}),
    "tls-http1": (TlsH2Server, {"http2": False}),
}


@dataclass
class Head:
    id: str
    raw: bytes  # the whole answer
    close: bool = False  # the server closes cleanly after it (TLS: close_notify); else it serves the next request


CUT = [
    Head("status-line-only", b"HTTP/1.1 200 OK\r\n", close=True),
    Head("in-a-field-name", b"HTTP/1.1 200 OK\r\nContent-Le", close=True),
    Head("after-content-type", b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", close=True),
    Head("after-chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", close=True),
    Head("error-status", b"HTTP/1.1 404 Not Found\r\nX-A: b\r\n", close=True),
    Head("after-content-length", b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n", close=True),
    Head("in-the-status-line", b"HTTP/1.1 2", close=True),
    Head("after-an-interim-head", b"HTTP/1.1 100 Continue\r\n\r\n", close=True),
]
MALFORMED = [
    Head("lower-case-version", b"http/1.1 200 OK\r\n" + LENGTH_OK),
    Head("tabs", b"HTTP/1.1\t200\tOK\r\n" + LENGTH_OK),
    Head("two-spaces", b"HTTP/1.1  200 OK\r\n" + LENGTH_OK),
    Head("four-digit-status", b"HTTP/1.1 2000 OK\r\n" + LENGTH_OK),
    Head("status-below-100", b"HTTP/1.1 099 OK\r\n" + LENGTH_OK),
    Head("version-1.2", b"HTTP/1.2 200 OK\r\n" + LENGTH_OK),
    Head("unsolicited-101", b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: foo\r\nConnection: Upgrade\r\n\r\n"
                            b"HTTP/1.1 200 OK\r\n" + LENGTH_OK),
    Head("two-lengths", b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nContent-Length: 12\r\n\r\n" + OK + b"X"),
    Head("length-list-differs", b"HTTP/1.1 200 OK\r\nContent-Length: 11, 12\r\n\r\n" + OK + b"X"),
    Head("negative-length", b"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n" + OK),
]
ACCEPTED = [
    Head("no-reason", b"HTTP/1.1 200\r\n" + LENGTH_OK),
    Head("empty-reason", b"HTTP/1.1 200 \r\n" + LENGTH_OK),
    Head("bare-line-feeds", b"HTTP/1.1 200 OK\nContent-Length: 11\n\n" + OK),
    Head("repeated-length", b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n" + LENGTH_OK),
    Head("length-list", b"HTTP/1.1 200 OK\r\nContent-Length: 11, 11\r\n\r\n" + OK),
    Head("after-100-continue", b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + LENGTH_OK),
    Head("after-103-early-hints", b"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\n" + LENGTH_OK),
]


@pytest.fixture(params=list(TRANSPORTS))
def head_server(request, server_factory, trusted_ca):
    cls, kwargs = TRANSPORTS[request.param]
    s = server_factory(cls, **kwargs)
    s.reply(200, OK)  # every request after the first
    return s


@pytest.mark.parametrize("op", list(OPS))
@pytest.mark.parametrize("head", CUT + MALFORMED, ids=[h.id for h in CUT + MALFORMED])
async def test_no_whole_well_formed_head_is_no_response(head_server, head, op):
    s = head_server
    call, _ = OPS[op]
    s.enqueue(raw=head.raw, close=head.close)
    sdk = sdk_for(s.url, timeout_secs=10)
    with pytest.raises(HttpError) as info:
        await call(sdk)
    [sent] = s.requests  # never sent again: the server may have processed it
    # Not the TimeoutError subclass: an unsolicited 101 fails at once.
    assert type(info.value) is HttpError
    assert str(info.value) == f"HTTP error: error sending request for url ({s.url}{sent.target})"
    # The SDK goes on, never on the connection that carried the head.
    await call(sdk)
    first, second = [r.conn for r in s.requests]
    assert second != first


@pytest.mark.parametrize("op", list(OPS))
@pytest.mark.parametrize("head", ACCEPTED, ids=[h.id for h in ACCEPTED])
async def test_heads_real_servers_send_are_answers(head_server, head, op):
    s = head_server
    call, expected = OPS[op]
    s.enqueue(raw=head.raw)
    sdk = sdk_for(s.url, timeout_secs=10)
    assert expected(await call(sdk))
    assert expected(await call(sdk))
    first, second = [r.conn for r in s.requests]
    assert second == first
