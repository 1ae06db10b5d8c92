"""Transport faults: each ends the operation with the exact exception, never a crash or a hang, and the same
SDK object serves the next request normally."""

import asyncio
import json
import os
import subprocess
import sys
import textwrap
from collections import Counter
from dataclasses import dataclass
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, DEADLINE, SLOW, sdk_for
from support import TlsH2Server, unused_port
from trelvane_sdk._core import ApiError, ConnectionError, DecodeError, HttpError, TimeoutError

SEND = "HTTP error: error sending request for url ({url}/v0/chains)"
BODY = "HTTP error: request or response body error for url ({url}/v0/chains)"
REDIRECT = "HTTP error: error following redirect for url ({url}/v0/chains)"


@dataclass
class Fault:
    id: str
    reply: dict  # RecordingServer.reply keyword arguments
    exc: type
    message: str  # "{url}" stands for the server's base URL
    transports: tuple = ("http1", "h2")
    timeout: int | None = None  # timeout_secs of the SDK (a new connection and its handshake fit well within it)
    requests: int | None = None  # requests the server saw: one that reached it is never sent again


# Long enough (about 300 KB) to be decoded while it arrives.
LARGE_CHAINS_BODY = json.dumps({"data": [{"slug": f"chain-{i:06d}", "networks": []} for i in range(9000)]},
                               separators=(",", ":"))

FAULTS = [
    Fault("reset", dict(fault="reset"), HttpError, SEND, requests=1),
    Fault("refused-stream", dict(fault="refuse_stream"), HttpError, SEND, transports=("h2",)),
    Fault("reset-in-head", dict(fault="reset_head"), HttpError, SEND),
    Fault("reset-in-body", dict(body=CHAINS_BODY, fault="reset_body"), HttpError, BODY, requests=1),
    Fault("reset-in-chunked-body", dict(body=CHAINS_BODY, fault="reset_body", framing="chunked"), HttpError, BODY,
          transports=("http1",)),
    Fault("reset-in-body-ended-by-close", dict(body=CHAINS_BODY, fault="reset_body", framing="close"), HttpError,
          BODY, transports=("http1",)),
    Fault("body-shorter-than-length", dict(body="ab", headers=[("Content-Length", "100")], close=True,
                                           close_header=False), HttpError, BODY, transports=("http1",)),
    Fault("length-not-a-number", dict(body=CHAINS_BODY, headers=[("Content-Length", "abc")]), HttpError, SEND,
          transports=("http1",)),
    Fault("stall-before-head", dict(fault="stall"), TimeoutError, SEND, timeout=SLOW, requests=1),
    Fault("stall-in-body", dict(body=CHAINS_BODY, fault="stall_body"), TimeoutError, BODY, timeout=SLOW, requests=1),
    Fault("reset-in-large-body", dict(body=LARGE_CHAINS_BODY, fault="reset_body"), HttpError, BODY, requests=1),
    Fault("stall-in-large-body", dict(body=LARGE_CHAINS_BODY, fault="stall_body"), TimeoutError, BODY, timeout=SLOW,
          requests=1),
    Fault("redirect-loop", dict(status=302, headers=[("Location", "/v0/chains")]), HttpError, REDIRECT,
          requests=11),
    Fault("redirect-to-ftp", dict(status=301, headers=[("Location", "ftp://127.0.0.1/x")]), HttpError, REDIRECT,
          requests=1),
]
# A fault with a short time-out is told apart by where that time-out finds the call: the exchange up to the stall must
# take well under it.
CASES = [pytest.param(f, t, id=f"{t}-{f.id}", marks=[pytest.mark.timed] if f.timeout else [])
         for f in FAULTS for t in f.transports]


@pytest.fixture
def transport_server(request, server_factory):
    """The server of the transport named by the test's `transport` parameter."""
    if request.node.callspec.params["transport"] == "h2":
        request.getfixturevalue("trusted_ca")
        return server_factory(TlsH2Server)
    return server_factory()


@pytest.mark.parametrize("fault,transport", CASES)
async def test_fault_fails_exactly_and_the_sdk_recovers(fault, transport, transport_server):
    s = transport_server
    s.reply(**fault.reply)
    client = sdk_for(s.url, timeout_secs=fault.timeout).admin
    with pytest.raises(HttpError) as info:
        await client.list_chains()
    assert type(info.value) is fault.exc
    assert str(info.value) == fault.message.format(url=s.url)
    if fault.requests is not None:
        assert len(s.requests) == fault.requests
    if transport == "h2":
        assert {r.version for r in s.requests} == {"HTTP/2"}

    s.reset()
    s.reply(200, CHAINS_BODY)
    assert (await client.list_chains()).data[0].slug == "ethereum"
    assert len(s.requests) == 1


@pytest.mark.timed
@pytest.mark.parametrize("fault", [f for f in FAULTS if f.id in ("stall-before-head", "stall-in-body")],
                         ids=lambda f: f.id)
@pytest.mark.parametrize("transport", ["http1", "h2"])
async def test_time_out_holds_for_sdks_made_one_after_another(fault, transport, transport_server):
    """One short-lived SDK per call, each made right after the previous one timed out and was dropped: what the
    dropped SDK closes never takes the next one's timer or sockets with it."""
    s = transport_server
    s.reply(**fault.reply)
    previous = None
    for _ in range(4):
        sdk = sdk_for(s.url, timeout_secs=fault.timeout)
        call = sdk.admin.list_chains()
        previous = sdk  # the SDK whose call timed out goes only now, with the new call on its way
        with pytest.raises(HttpError) as info:
            await asyncio.wait_for(call, DEADLINE)  # the stalled server itself never ends the call
        assert type(info.value) is fault.exc
        assert str(info.value) == fault.message.format(url=s.url)
    del previous


async def test_refused_connection_and_redirect_to_a_refused_port(server):
    port = unused_port()
    with pytest.raises(HttpError) as info:
        await sdk_for(f"http://127.0.0.1:{port}").admin.list_chains()
    assert type(info.value) is ConnectionError
    assert str(info.value) == f"HTTP error: error sending request for url (http://127.0.0.1:{port}/v0/chains)"

    server.reply(307, headers=[("Location", f"http://127.0.0.1:{port}/x")])
    with pytest.raises(HttpError) as info:
        await sdk_for(server.url).admin.list_chains()
    assert type(info.value) is ConnectionError
    assert str(info.value) == f"HTTP error: error sending request for url (http://127.0.0.1:{port}/x)"


@pytest.mark.parametrize("answer", ["close", "reset", "garbage", 407, 403, "refused"])
async def test_failed_proxy_tunnel_is_a_connection_failure(tls_server, proxy, trusted_ca, monkeypatch, answer):
    tls_server.reply(200, CHAINS_BODY)
    if answer == "refused":
        monkeypatch.setenv("HTTPS_PROXY", f"http://127.0.0.1:{unused_port()}")
    else:
        monkeypatch.setenv("HTTPS_PROXY", proxy.url)
        proxy.answer_connect(answer)
    client = sdk_for(tls_server.url).admin
    with pytest.raises(HttpError) as info:
        await client.list_chains()
    assert type(info.value) is ConnectionError
    assert str(info.value) == f"HTTP error: error sending request for url ({tls_server.url}/v0/chains)"
    # A failed tunnel is not sent again, and nothing reached the server.
    assert [r.method for r in proxy.requests] == ([] if answer == "refused" else ["CONNECT"])
    assert tls_server.requests == []

    monkeypatch.setenv("HTTPS_PROXY", proxy.url)
    proxy.answer_connect(None)
    proxy.clear()
    assert (await sdk_for(tls_server.url).admin.list_chains()).data[0].slug == "ethereum"
    assert [r.method for r in proxy.requests] == ["CONNECT"]


@dataclass
class RedirectBody:
    id: str
    reply: dict  # RecordingServer.reply keyword arguments of the 302
    kept: bool  # over HTTP/1.1, the redirect's connection carries the next hop
    transports: tuple = ("http1", "h2")


REDIRECT_BODIES = [
    # A body is waited for only as long as it takes to read what arrived with the head.
    RedirectBody("whole", dict(body="moved", one_write=True), kept=True),
    RedirectBody("empty", dict(), kept=True),
    RedirectBody("stalled", dict(body="x" * 1000, fault="stall_body"), kept=False),
    RedirectBody("stalled-chunked", dict(body="x" * 1000, fault="stall_body", framing="chunked"), kept=False,
                 transports=("http1",)),
    RedirectBody("reset", dict(body="x" * 1000, fault="reset_body"), kept=False),
    RedirectBody("shorter-than-length", dict(body="ab", headers=[("Content-Length", "100")], close=True,
                                             close_header=False), kept=False, transports=("http1",)),
]
FAMILY_CALLS = {
    "admin": lambda s: s.admin.list_chains(),
    "streams": lambda s: s.streams.list_streams(),
    "webhooks": lambda s: s.webhooks.get_webhook("w1"),
    "kvstore": lambda s: s.kvstore.get_sets(),
    "kvstore-unit": lambda s: s.kvstore.delete_set("k"),
}


@pytest.mark.parametrize("family", FAMILY_CALLS)
@pytest.mark.parametrize("case,transport", [pytest.param(c, t, id=f"{t}-{c.id}") for c in REDIRECT_BODIES
                                            for t in c.transports])
async def test_redirect_is_followed_whatever_its_body(case, transport, transport_server, family):
    s = transport_server
    reply = dict(case.reply)
    s.reply(302, headers=[("Location", "/final"), *reply.pop("headers", [])], **reply)
    s.route(None, "/final", 404, "final")
    with pytest.raises(ApiError) as info:
        await FAMILY_CALLS[family](sdk_for(s.url, timeout_secs=10))
    assert str(info.value) == "API error (status 404): final"
    assert [r.path for r in s.requests][1:] == ["/final"]
    if transport == "http1":
        assert s.connections == (1 if case.kept else 2)


INVALID_UTF8 = [b"\xff", b"\xc3", b"\xe2\x82", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xf0\x9f\x98",
                b"\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xe0\x80\xaf"]


@pytest.mark.parametrize("bad", INVALID_UTF8, ids=[b.hex() for b in INVALID_UTF8])
async def test_invalid_utf8_becomes_replacement_characters(server, bad):
    raw = b"a" + bad + b"z"
    text = raw.decode("utf-8", "replace")  # one U+FFFD per maximal invalid subpart, as here
    client = sdk_for(server.url).admin
    server.reply(400, raw)
    with pytest.raises(ApiError) as info:
        await client.list_chains()
    assert (str(info.value), info.value.body) == (f"API error (status 400): {text}", text)
    server.reply(200, b'{"data":[{"slug":"' + raw + b'"}]}')
    assert (await client.list_chains()).data[0].slug == text
    server.reply(200, raw)
    with pytest.raises(DecodeError) as info:
        await client.list_chains()
    assert str(info.value) == f"Failed to decode response: expected value at line 1 column 1\nBody: {text}"


# The 100 MB body runs in a child process so that its peak resident size is its own.
BIG = textwrap.dedent("""
    import asyncio, gc, json, resource, sys
    sys.path.insert(0, sys.argv[1])
    from helpers import sdk_for

    def rss():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * resource.getpagesize()

    async def main():
        client = sdk_for(sys.argv[2]).admin
        await client.list_chains()  # warm-up: runtime, connection
        before = rss()
        try:
            await client.list_chains()
        except Exception as e:
            peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
            out = dict(type=type(e).__name__, head=str(e)[:80], size=len(str(e)), body=len(e.body),
                       xs=e.body.count("x"), status=getattr(e, "status", None))
        await asyncio.sleep(0)  # the loop drops its last reference to the failed future
        gc.collect()
        out.update(before=before, peak=peak, after=rss())
        print(json.dumps(out))

    asyncio.run(main())
""")
SIZE = 100 << 20
# Observed peak growth is about 4x the body: the bytes as received, then the exception's message and body texts.
# Anything far beyond that is a runaway copy.
PEAK_GROWTH_BOUND = 6 * SIZE
LEFT_AFTER_BOUND = 32 << 20
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")  # ASan holds freed memory in quarantine


@pytest.mark.parametrize("status,exc,prefix", [
    (200, "DecodeError", "Failed to decode response: expected value at line 1 column 1\nBody: "),
    (503, "ApiError", "API error (status 503): "),
], ids=["not-json", "error-status"])
@pytest.mark.parametrize("framing", ["length", "chunked"])
def test_hundred_megabyte_body_fails_cleanly(server, status, exc, prefix, framing):
    server.enqueue(200, CHAINS_BODY)
    server.reply(status, body_size=SIZE, framing=framing)
    tests = str(Path(__file__).resolve().parent)
    proc = subprocess.run([sys.executable, "-c", BIG, tests, server.url], capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout)
    assert (out["type"], out["head"], out["size"]) == (exc, (prefix + "x" * 80)[:80], len(prefix) + SIZE)
    assert (out["body"], out["xs"]) == (SIZE, SIZE)
    assert out["status"] == (status if exc == "ApiError" else None)
    if not SANITIZED:
        assert out["peak"] - out["before"] < PEAK_GROWTH_BOUND, out
        assert out["after"] - out["before"] < LEFT_AFTER_BOUND, out


@pytest.mark.parametrize("close_header", [True, False], ids=["connection-close", "silent-close"])
async def test_server_closing_after_each_reply(server, close_header):
    server.reply(200, CHAINS_BODY, close=True, close_header=close_header)
    client = sdk_for(server.url, timeout_secs=10).admin
    for i in range(30):
        assert (await client.list_chains()).data[0].slug == "ethereum"
        if i % 2:
            await asyncio.sleep(0.02)  # the close reaches the idle pooled connection before the next request
    assert [r.conn for r in server.requests] == list(range(1, 31))


async def test_server_closing_between_kept_replies(server):
    """Some replies keep the connection, some close it silently: each request goes out on a live one."""
    client = sdk_for(server.url, timeout_secs=10).admin
    for i in range(30):
        server.enqueue(200, CHAINS_BODY, close=i % 3 == 2, close_header=False)
        assert (await client.list_chains()).data[0].slug == "ethereum"
    assert Counter(r.conn for r in server.requests) == {c: 3 for c in range(1, 11)}


async def test_http2_goaway_after_every_request(server_factory, trusted_ca):
    s = server_factory(TlsH2Server, goaway_after=1)
    s.reply(200, CHAINS_BODY)
    client = sdk_for(s.url, timeout_secs=10).admin
    for _ in range(5):
        assert (await client.list_chains()).data[0].slug == "ethereum"
    # Pairs: the second stream of a pair is refused and sent again on a new connection, which then goes away
    # while idle in the pool, under the next pair.
    for size in [2] * 10 + [20]:
        results = await asyncio.gather(*(client.list_chains() for _ in range(size)))
        assert all(r.data[0].slug == "ethereum" for r in results)
    # each connection answers one request, then goes away; refused streams were sent again elsewhere
    assert len(s.requests) == 5 + 20 + 20
    assert set(Counter(r.conn for r in s.requests).values()) == {1}
    assert {r.version for r in s.requests} == {"HTTP/2"}
