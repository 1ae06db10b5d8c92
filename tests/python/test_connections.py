"""Connection use: under concurrency a request never waits for another request's answer; HTTP/2 multiplexes;
the idle limit holds per host."""

import asyncio

import pytest

from helpers import API_KEY, CHAINS_BODY, DEADLINE, held_until, sdk_for
from support import RecordingServer, TlsH2Server
from trelvane_sdk._core import AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, TrelvaneSdk

# transport: (server class, its keyword arguments, the request version seen, whether two requests share one
# connection)
TRANSPORTS = {
    "http1": (RecordingServer, {}, "HTTP/1.1", False),
    "tls-http1": (TlsH2Server, {"http2": False}, "HTTP/1.1", False),
    "h2": (TlsH2Server, {}, "HTTP/2", True),
}
BOUND = int(DEADLINE)  # seconds: only a fault comes near this; nothing here measures speed


@pytest.fixture(params=list(TRANSPORTS))
def transport(request, server_factory, trusted_ca):
    cls, kwargs, version, shared = TRANSPORTS[request.param]
    return server_factory(cls, **kwargs), version, shared


async def test_second_request_overlaps_an_unanswered_first(transport):
    """A fresh SDK: the first request is never answered, yet the second, started while the first waits at the
    server, completes; over HTTP/1.1 on a connection of its own, over HTTP/2 on the same one."""
    server, version, shared = transport
    server.enqueue(fault="stall")
    server.reply(200, CHAINS_BODY)
    admin = sdk_for(server.url, timeout_secs=BOUND * 2).admin

    first = asyncio.ensure_future(admin.list_chains())
    try:
        await asyncio.to_thread(server.wait_for_requests, 1, BOUND)
        second = await asyncio.wait_for(admin.list_chains(), BOUND)
        assert second.data[0].slug == "ethereum"
        assert not first.done()
    finally:
        first.cancel()
    with pytest.raises(asyncio.CancelledError):
        await first
    stalled, answered = server.requests
    assert (stalled.version, answered.version) == (version, version)
    assert (stalled.conn == answered.conn) is shared


@pytest.mark.parametrize("size", [2, 16])
async def test_burst_on_a_fresh_sdk_shares_one_http2_connection(server_factory, trusted_ca, size):
    server = server_factory(TlsH2Server)
    server.reply(200, CHAINS_BODY)
    admin = sdk_for(server.url, timeout_secs=BOUND).admin
    results = await asyncio.gather(*(admin.list_chains() for _ in range(size)))
    assert [r.data[0].slug for r in results] == ["ethereum"] * size
    assert [(r.version, r.conn) for r in server.requests] == [("HTTP/2", 1)] * size
    assert server.connections == 1


@pytest.mark.parametrize("pool,connections", [
    (1, (7, 1)),
    (2, (6, 1)),
    (None, (4, 1)),
    (0, (10, 2)),
], ids=["limit-1", "limit-2", "no-limit", "limit-0"])
async def test_idle_limit_is_per_host(server_factory, pool, connections):
    """Host A gets bursts of four requests and single ones, host B single ones in between: each host keeps up to
    the limit of idle connections of its own, whatever the other host does."""
    a, b = server_factory(), server_factory()
    a.reply(200, CHAINS_BODY)
    b.route("DELETE", "/kv/", 204)
    sdk = TrelvaneSdk(SdkFullConfig(API_KEY, http=HttpConfig(timeout_secs=BOUND, pool_max_idle_per_host=pool),
                                    admin=AdminConfig(a.url + "/v0/"), kvstore=KvStoreConfig(b.url + "/kv/")))
    for _ in range(2):
        all_in = held_until(a, len(a.requests) + 4)  # the four of a burst overlap at the server
        for _ in range(4):
            a.enqueue(200, CHAINS_BODY, hold=all_in)
        results = await asyncio.gather(*(sdk.admin.list_chains() for _ in range(4)))
        assert [r.data[0].slug for r in results] == ["ethereum"] * 4
        assert await sdk.kvstore.delete_set("k") is None
        assert (await sdk.admin.list_chains()).data[0].slug == "ethereum"
    assert (len(a.requests), len(b.requests)) == (10, 2)
    assert (a.connections, b.connections) == connections


async def test_origin_choosing_http1_by_alpn_keeps_its_connections(server_factory, trusted_ca):
    """One SDK, two TLS origins: ALPN picks HTTP/1.1 on one, HTTP/2 on the other. Calls one after another, then
    bursts of four, alternate between them: every call succeeds, each origin on its own protocol, and connections
    are reused (the HTTP/1.1 origin may have one more, a first connection that only learnt the protocol)."""
    h1 = server_factory(TlsH2Server, http2=False)
    h2 = server_factory(TlsH2Server)
    h1.reply(200, CHAINS_BODY)
    h2.route("POST", "/kv/", 201)
    sdk = TrelvaneSdk(SdkFullConfig(API_KEY, http=HttpConfig(timeout_secs=BOUND), admin=AdminConfig(h1.url + "/v0/"),
                                    kvstore=KvStoreConfig(h2.url + "/kv/")))
    for i in range(10):
        assert (await sdk.admin.list_chains()).data[0].slug == "ethereum"
        assert await sdk.kvstore.create_set(f"k{i}", "v") is None
    assert {r.conn for r in h1.requests} == {h1.connections}, h1.connections  # one, or the second after a probe
    assert h1.connections <= 2
    for _ in range(3):
        chains = await asyncio.gather(*(sdk.admin.list_chains() for _ in range(4)))
        assert [c.data[0].slug for c in chains] == ["ethereum"] * 4
        assert await asyncio.gather(*(sdk.kvstore.create_set("k", "v") for _ in range(4))) == [None] * 4
    assert [(len(s.requests), {r.version for r in s.requests}) for s in (h1, h2)] == [
        (22, {"HTTP/1.1"}), (22, {"HTTP/2"})]
    assert h1.connections <= 5 and h2.connections == 1, (h1.connections, h2.connections)
