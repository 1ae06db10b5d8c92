"""Operations without a result in the streams, webhooks and key-value store families end at a 2xx head: the
body is dropped, whatever it holds and whether or not it ever ends. A body that came whole with the head keeps the
connection; any other is left unread."""

from dataclasses import dataclass

import pytest

from helpers import DEADLINE, sdk_for
from support import RecordingServer, TlsH2Server
from trelvane_sdk._core import ApiError, TimeoutError

BOUND = int(DEADLINE)  # seconds: the time-out of every SDK here; only a body that is waited for comes near it

# (family, call, method, target)
OPS = {
    "delete_stream": ("streams", lambda c: c.delete_stream("s1"), "DELETE", "/streams/rest/v1/streams/s1"),
    "delete_webhook": ("webhooks", lambda c: c.delete_webhook("w1"), "DELETE", "/webhooks/rest/v1/webhooks/w1"),
    "pause_webhook": ("webhooks", lambda c: c.pause_webhook("w1"), "POST", "/webhooks/rest/v1/webhooks/w1/pause"),
    "delete_set": ("kvstore", lambda c: c.delete_set("k1"), "DELETE", "/kv/rest/v1/sets/k1"),
}

# transport: (server class, its keyword arguments)
TRANSPORTS = {
    "http1": (RecordingServer, {}),
    "tls-http1": (TlsH2Server, {"http2": False}),
    "h2": (TlsH2Server, {}),
}

HELD = dict(body=b"abcdef", headers=[("Content-Length", "10")], fault="stall_body")  # 3 bytes, then nothing


@dataclass
class Shape:
    id: str
    reply: dict  # RecordingServer.enqueue keyword arguments
    h2_reply: dict | None = None  # the same for HTTP/2 where it differs
    read: bool = False  # the body is read to its end (it came whole with the head): the connection is used again
    held: bool = False  # the server keeps the body open: an HTTP/2 stream must be reset
    error: tuple | None = None  # (status, body) of the ApiError expected instead of None


SHAPES = [
    Shape("length-10-then-held", HELD, held=True),
    # HTTP/1.1: the server closes after 3 of 10 bytes; HTTP/2: it resets the stream after them.
    Shape("length-10-then-closed", dict(body=b"abc", headers=[("Content-Length", "10")], close=True,
                                        close_header=False),
          h2_reply=dict(body=b"abcdef", headers=[("Content-Length", "10")], fault="reset_body")),
    Shape("3mb-then-held", dict(body_size=6 << 20, fault="stall_body"), held=True),
    Shape("3mb-complete", dict(body_size=3 << 20)),
    Shape("not-json", dict(body=b"{broken", one_write=True), read=True),
    Shape("chunked", dict(body=b'{"ok":true}', framing="chunked", one_write=True), read=True),
    Shape("empty", dict(body=b""), read=True),
    Shape("no-content", dict(status=204), read=True),
    Shape("error-status", dict(status=404, body=b"no such thing"), read=True, error=(404, "no such thing")),
]


@pytest.fixture(params=list(TRANSPORTS))
def transport(request, server_factory, trusted_ca):
    cls, kwargs = TRANSPORTS[request.param]
    return request.param, server_factory(cls, **kwargs)


@pytest.mark.parametrize("shape", SHAPES, ids=[s.id for s in SHAPES])
@pytest.mark.parametrize("op", list(OPS))
async def test_success_resolves_at_the_head(transport, shape, op):
    name, server = transport
    family, call, method, target = OPS[op]
    reply = shape.h2_reply if name == "h2" and shape.h2_reply else shape.reply
    server.enqueue(**reply)
    server.reply(200, b"")
    client = getattr(sdk_for(server.url, timeout_secs=BOUND), family)

    if shape.error:
        with pytest.raises(ApiError) as info:
            await call(client)
        assert (info.value.status, info.value.body) == shape.error
    else:
        assert await call(client) is None
    # The next call runs normally: over HTTP/1.1 on a new connection unless the body was read to its end,
    # over HTTP/2 on the same connection (only the stream was given up).
    assert await call(client) is None
    first, second = server.requests
    assert (first.method, first.target) == (second.method, second.target) == (method, target)
    assert (second.conn == first.conn) is (shape.read or name == "h2")
    if name == "h2" and shape.held:
        assert server.stream_resets == [first.conn]


async def test_admin_operation_without_result_still_reads_the_body(server):
    server.reply(**HELD)
    with pytest.raises(TimeoutError):
        await sdk_for(server.url, timeout_secs=1).admin.delete_tag("e1", "5")


@pytest.mark.parametrize("op", list(OPS))
async def test_small_body_dropped_keeps_the_connection(transport, op):
    name, server = transport
    family, call, method, target = OPS[op]
    server.reply(200, b"{}", one_write=True)  # the body arrives with the head
    client = getattr(sdk_for(server.url, timeout_secs=BOUND), family)
    for _ in range(100):
        assert await call(client) is None
    # Over TLS the first connection may only have learnt that the server speaks HTTP/1.1 (ALPN).
    conn = server.requests[0].conn
    assert [(r.method, r.target, r.conn) for r in server.requests] == [(method, target, conn)] * 100
