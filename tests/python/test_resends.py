"""A request that may have reached the server's processing is never sent again; one the server provably did not
process (an HTTP/2 stream refused, or above the last stream id of a GOAWAY) is sent again and succeeds. An HTTP/2
answer that comes before the request body was read is that request's answer."""

import asyncio
import threading

import pytest

from helpers import CHAINS_BODY, DEADLINE, sdk_for
from support import RecordingServer, TcpRelay, TlsH2Server
from trelvane_sdk._core import HttpError

TEAM_BODY = '{"data":{"id":5,"name":"t","default_role":"viewer","members_count":0}}'
SEND = "HTTP error: error sending request for url ({url}{path})"

# transport: (server class, its keyword arguments)
TRANSPORTS = {
    "http1": (RecordingServer, {}),
    "tls-http1": (TlsH2Server, {"http2": False}),
    "h2": (TlsH2Server, {}),
}
# operation: (call on the SDK, method, path)
OPERATIONS = {
    "create_team": (lambda sdk: sdk.admin.create_team("t"), "POST", "/v0/teams"),
    "delete_stream": (lambda sdk: sdk.streams.delete_stream("s1"), "DELETE", "/streams/rest/v1/streams/s1"),
}


def team_names(server) -> list[str]:
    """The names of the teams created, padding after a "." cut off."""
    return [r.json()["name"].partition(".")[0] for r in server.requests if r.path == "/v0/teams"]


async def gather_failures(calls) -> list[BaseException]:
    results = await asyncio.gather(*calls, return_exceptions=True)
    return [r for r in results if isinstance(r, BaseException)]


@pytest.mark.parametrize("fault", ["close", "reset"])
@pytest.mark.parametrize("op", list(OPERATIONS))
@pytest.mark.parametrize("transport", list(TRANSPORTS))
async def test_request_lost_after_it_was_read_is_not_sent_again(server_factory, trusted_ca, transport, op, fault):
    """The server reads the request on a connection an earlier request used, works a while and goes away
    without answering: the call fails and the server saw the request once."""
    cls, kwargs = TRANSPORTS[transport]
    server = server_factory(cls, **kwargs)
    call, method, path = OPERATIONS[op]
    server.reply(200, CHAINS_BODY)
    server.route(method, path, fault=fault, delay=0.3)
    sdk = sdk_for(server.url, timeout_secs=10)
    await sdk.admin.list_chains()  # leaves the connection idle in the pool

    with pytest.raises(HttpError) as info:
        await call(sdk)
    assert type(info.value) is HttpError
    assert str(info.value) == SEND.format(url=server.url, path=path)
    # Over TLS the first connection may only have learnt that the server speaks HTTP/1.1 (ALPN).
    conn = server.requests[0].conn
    assert [(r.method, r.path, r.conn) for r in server.requests] == [("GET", "/v0/chains", conn), (method, path, conn)]


@pytest.mark.parametrize("fault", ["close", "reset"])
@pytest.mark.parametrize("op", list(OPERATIONS))
@pytest.mark.parametrize("route", ["http1", "tls-http1", "tls-http1-proxy"])
async def test_request_lost_on_a_reused_connection_opens_no_connection_for_nothing(
        server_factory, proxy, trusted_ca, monkeypatch, route, op, fault):
    """The server reads a request on a kept connection and goes away without answering: the call fails, and no
    connection is opened for a request that may not go again (the next call's connection is the only new one, to
    the server or to the proxy)."""
    cls, kwargs = TRANSPORTS[route.removesuffix("-proxy")]
    server = server_factory(cls, **kwargs)
    call, method, path = OPERATIONS[op]
    server.reply(200, CHAINS_BODY)
    server.route(method, path, fault=fault)
    if route.endswith("-proxy"):
        monkeypatch.setenv("HTTPS_PROXY", proxy.url)  # a CONNECT tunnel, which the server's end closes
    counted = proxy if route.endswith("-proxy") else server
    sdk = sdk_for(server.url, timeout_secs=10)
    await sdk.admin.list_chains()
    used = counted.connections

    with pytest.raises(HttpError):
        await call(sdk)
    await sdk.admin.list_chains()
    assert counted.connections == used + 1
    assert [r.method for r in server.requests] == ["GET", method, "GET"]


async def test_refused_streams_are_sent_again(server_factory, trusted_ca):
    server = server_factory(TlsH2Server)
    server.reply(200, CHAINS_BODY)
    server.route("POST", "/v0/teams", 200, TEAM_BODY)
    admin = sdk_for(server.url, timeout_secs=int(DEADLINE)).admin
    await admin.list_chains()
    server.clear()
    for _ in range(8):
        server.enqueue(fault="refuse_stream")
    names = [f"team-{i:02}" for i in range(20)]
    failures = await gather_failures(admin.create_team(n) for n in names)
    assert failures == []
    teams = team_names(server)
    assert (sorted(set(teams)), len(teams)) == (names, 28)  # the 8 refused ones came again
    assert server.connections == 1  # on the connection that refused them


async def create_teams_in_waves(admin, waves: int, per_wave: int, pad: int = 0) -> list[str]:
    """Creates `per_wave` teams at once, `waves` times over; every call must succeed. Returns the names; each name
    sent is followed by "." and `pad` bytes when `pad` is given."""
    names, failures = [], []
    padding = "." + "n" * pad if pad else ""
    for wave in range(waves):
        batch = [f"team-{wave}-{i}" for i in range(per_wave)]
        names += batch
        failures += await gather_failures(admin.create_team(n + padding) for n in batch)
    assert failures == []
    return names


@pytest.mark.parametrize("goaway_after,per_wave", [(1, 20), (7, 20), (7, 100)])
async def test_streams_above_a_goaway_are_sent_again(server_factory, trusted_ca, goaway_after, per_wave):
    """Each connection answers a few streams, then sends GOAWAY naming the last of them and closes, while more
    streams are in flight: those are sent again and every call succeeds, each processed once."""
    server = server_factory(TlsH2Server, goaway_after=goaway_after)
    server.reply(200, CHAINS_BODY)
    server.route("POST", "/v0/teams", 200, TEAM_BODY)
    names = await create_teams_in_waves(sdk_for(server.url, timeout_secs=int(DEADLINE)).admin, waves=10, per_wave=per_wave)
    assert sorted(team_names(server)) == sorted(names)


async def test_goaway_every_few_streams_through_a_connect_proxy(server_factory, proxy, trusted_ca, monkeypatch):
    server = server_factory(TlsH2Server, goaway_after=10)
    server.reply(200, CHAINS_BODY)
    server.route("POST", "/v0/teams", 200, TEAM_BODY)
    monkeypatch.setenv("HTTPS_PROXY", proxy.url)
    names = await create_teams_in_waves(sdk_for(server.url, timeout_secs=int(DEADLINE)).admin, waves=30, per_wave=10)
    assert sorted(team_names(server)) == sorted(names)
    assert {r.method for r in proxy.requests} == {"CONNECT"}


@pytest.mark.parametrize("pad", [0, 100_000], ids=["small", "100k-bodies"])
@pytest.mark.parametrize("mode", ["full", "half"])
async def test_goaway_every_few_streams_through_a_closing_relay(server_factory, trusted_ca, mode, pad):
    """A TCP relay closes the client's side as soon as the server's side closes ("full"; "half" passes the
    half-close on). Each connection answers 7 streams, then sends GOAWAY and closes at once, with up to 100 in flight
    and windows large enough that the client is still writing: what the server sent before its close is read, so
    the streams at or below the GOAWAY's last stream id get their answers and those above it go again on a new
    connection. Every call succeeds, each processed once."""
    server = server_factory(TlsH2Server, goaway_after=7, goaway_grace=0, window=1 << 20, connection_window=16 << 20)
    server.reply(200, CHAINS_BODY)
    server.route("POST", "/v0/teams", 200, TEAM_BODY)
    relay = server_factory(TcpRelay, target=server, mode=mode)
    admin = sdk_for(relay.url, timeout_secs=int(DEADLINE)).admin
    names = await create_teams_in_waves(admin, waves=3, per_wave=100, pad=pad)
    assert sorted(team_names(server)) == sorted(names)
    assert relay.connections == server.connections


@pytest.mark.parametrize("size", [10, 100_000, 1_000_000])
async def test_http2_early_answer_then_reset_is_the_answer(server_factory, trusted_ca, size):
    """The server answers 201 at the request head, then resets the stream with NO_ERROR, the body unread."""
    server = server_factory(TlsH2Server)
    server.route("POST", "/kv/rest/v1/sets", 201, '{"ok":true}', fault="answer_early")
    kv = sdk_for(server.url, timeout_secs=10).kvstore
    value = "v" * size
    failures = []
    for _ in range(3):
        failures += await gather_failures(kv.create_set(f"k{i}", value) for i in range(10))
    assert failures == []
    assert len(server.requests) == 30
    assert {(r.method, r.version, r.body) for r in server.requests} == {("POST", "HTTP/2", b"")}


# operation with a body of about n bytes: (call with a unique key and n, route, reply status, reply body, expected
# result)
EARLY_ANSWERED = {
    "create_set": (lambda sdk, key, n: sdk.kvstore.create_set(key, "v" * n), "/kv/rest/v1/sets", 201, "",
                   lambda key: None),
    "add_list_item": (lambda sdk, key, n: sdk.kvstore.add_list_item(key, "i" * n), "/kv/rest/v1/lists", 201, "",
                      lambda key: None),
    "create_team": (lambda sdk, key, n: sdk.admin.create_team(key + "-" + "n" * n), "/v0/teams", 200, TEAM_BODY,
                    lambda key: 5),
}


@pytest.mark.parametrize("size", [100_000, 1_000_000])
@pytest.mark.parametrize("in_flight", [1, 50])
@pytest.mark.parametrize("op", list(EARLY_ANSWERED))
async def test_http2_answer_at_the_first_body_frame_is_the_answer(server_factory, trusted_ca, op, in_flight, size):
    """The server answers as soon as the first DATA frame of a large body arrives and resets the stream with
    NO_ERROR in the same write: every call resolves with that answer, and no request reaches the server twice."""
    call, route, status, body, expected = EARLY_ANSWERED[op]
    server = server_factory(TlsH2Server)
    server.route("POST", route, status, body, fault="answer_at_data")
    sdk = sdk_for(server.url, timeout_secs=int(DEADLINE))
    keys = [f"key-{i:03}" for i in range(100 if in_flight > 1 else 10)]
    results = []
    for start in range(0, len(keys), in_flight):
        batch = keys[start:start + in_flight]
        results += await asyncio.gather(*(call(sdk, k, size) for k in batch), return_exceptions=True)
    got = [r if r is None or isinstance(r, BaseException) else r.data.id for r in results]
    assert got == [expected(k) for k in keys]
    assert {(r.method, r.version) for r in server.requests} == {("POST", "HTTP/2")}
    assert len(server.requests) == len(keys)


@pytest.mark.parametrize("fault", ["close", "reset"])
async def test_refused_resends_leave_nothing_behind(server_factory, fault):
    """Requests whose resend was refused (their kept-alive connections died after the server read them) leave
    nothing in the process that loses a later answer: a new SDK's 1,100 requests at once, answered only once all
    of them have arrived, all succeed, also when the first SDK goes while they wait."""
    first = server_factory()
    first.reply(200, CHAINS_BODY)
    first.route("POST", "/v0/teams", fault=fault, delay=0.2)
    sdk = sdk_for(first.url, timeout_secs=10)
    await asyncio.gather(*(sdk.admin.list_chains() for _ in range(4)))  # four connections kept alive
    failures = await gather_failures(sdk.admin.create_team(f"t{i}") for i in range(4))
    assert [type(f) for f in failures] == [HttpError] * 4

    n = 1100
    second = server_factory()
    release = threading.Event()
    second.reply(200, CHAINS_BODY, hold=release)
    # the first requests wait for the last to arrive, however long that takes
    admin = sdk_for(second.url, timeout_secs=int(2 * DEADLINE)).admin
    calls = asyncio.gather(*(admin.list_chains() for _ in range(n)), return_exceptions=True)
    await asyncio.to_thread(second.wait_for_requests, n, DEADLINE)
    del sdk
    await asyncio.sleep(0.2)  # the first SDK's pool is closed meanwhile
    release.set()
    results = await calls
    assert [r for r in results if isinstance(r, BaseException)] == []
