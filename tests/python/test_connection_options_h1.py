"""HTTP/1.1: an answer whose Connection field names "close" (any case, anywhere in the list, on any of its lines) ends
its connection: the next request goes on a new one, directly, over TLS and through an http:// proxy. Other options
keep the connection."""

import pytest

from helpers import CHAINS_BODY, DEADLINE, sdk_for
from support import RecordingServer, TlsH2Server

# Connection lines of the first answer -> whether they keep the connection
OPTIONS = {
    "close": (("close",), False),
    "keep-alive, close": (("keep-alive, close",), False),
    "foo, close": (("foo, close",), False),
    "Upgrade, close": (("Upgrade, close",), False),
    ",close": ((",close",), False),
    "close, foo": (("close, foo",), False),
    "KEEP-ALIVE,CLOSE": (("KEEP-ALIVE,CLOSE",), False),
    "second line": (("keep-alive", "foo, Close"), False),
    "keep-alive": (("keep-alive",), True),
    "x-close, closed": (("x-close, closed",), True),
}
ROUTES = ["http1", "tls-http1", "http1-proxy"]


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("option", list(OPTIONS))
async def test_close_option_ends_the_connection(server_factory, proxy, trusted_ca, monkeypatch, route, option):
    lines, kept = OPTIONS[option]
    server = server_factory(TlsH2Server, http2=False) if route == "tls-http1" else server_factory(RecordingServer)
    first_headers = [("Connection", line) for line in lines]
    if route == "http1-proxy":
        monkeypatch.setenv("HTTP_PROXY", proxy.url)
        proxy.connection_lines = lines
        first_headers = []
    server.enqueue(200, CHAINS_BODY, headers=first_headers)
    server.reply(201)
    admin = sdk_for(server.url, timeout_secs=int(DEADLINE)).admin

    assert (await admin.list_chains()).data[0].slug == "ethereum"
    assert await admin.create_tag("e1", label="x") is None

    seen = proxy.requests if route == "http1-proxy" else server.requests
    assert [r.method for r in seen] == ["GET", "POST"]
    assert (seen[0].conn == seen[1].conn) is kept
