"""HTTP/2 connection health: a connection whose peer stopped reading, or whose path went silent, is found out by a
PING and left for a new one, so later calls of the same SDK object succeed; a healthy connection sends no PING while
frames keep arriving; a server that takes no stream costs a call a few attempts, whatever sends the call away."""

import asyncio
import threading

import pytest

from helpers import DEADLINE, sdk_for, until
from support import TcpRelay, TlsH2Server
from support.h2raw import RawH2Server
from trelvane_sdk._core import TimeoutError

SEND = "HTTP error: error sending request for url ({url}{path})"
SHORT = 3  # timeout_secs where a call is expected to time out
GET_SET = '{"data":{"value":"v"}}'


async def outcomes(calls) -> list[object]:
    """Each call's result, or the type of the exception it raised, one call after another (each started once the
    one before has ended)."""
    got = []
    for call in calls:
        try:
            got.append(await call())
        except Exception as e:  # noqa: BLE001 - the outcome is the result
            got.append(type(e))
    return got


# the call that meets the deaf connection: (call on the kvstore client, path)
DEAF_CALLS = {
    "get": (lambda kv: kv.get_set("deaf"), "/kv/rest/v1/sets/deaf"),
    # a body far larger than the server's windows: the client is still sending it when the server stops
    "patch": (lambda kv: kv.update_list("deaf", add_items=["x" * 2_000_000]), "/kv/rest/v1/lists/deaf"),
}


@pytest.mark.timed
@pytest.mark.parametrize("deaf", list(DEAF_CALLS))
async def test_a_connection_gone_deaf_is_left_for_a_new_one(server_factory, trusted_ca, deaf):
    """The server stops reading and writing the connection of one call but keeps it open, and serves new ones: that
    call times out, and every later call of the same SDK object succeeds on a second connection."""
    call, path = DEAF_CALLS[deaf]
    server = server_factory(TlsH2Server)
    server.reply(200, GET_SET)
    server.route("GET", "/kv/rest/v1/sets/deaf", fault="deaf")
    server.route("PATCH", "/kv/rest/v1/lists/deaf", fault="deaf")
    kv = sdk_for(server.url, timeout_secs=SHORT).kvstore

    first, stalled, *later = await outcomes(
        [lambda: kv.get_set("first"), lambda: call(kv)] + [lambda i=i: kv.get_set(f"l{i}") for i in range(4)])
    assert stalled is TimeoutError
    assert [r.value for r in [first] + later] == ["v"] * 5
    assert server.connections == 2
    assert [(r.path, r.conn) for r in server.requests] == (
        [("/kv/rest/v1/sets/first", 1), (path, 1)] + [(f"/kv/rest/v1/sets/l{i}", 2) for i in range(4)])


@pytest.mark.timed
async def test_a_frozen_path_is_left_for_a_new_connection(server_factory, trusted_ca):
    """A relay stops passing anything on the connections open now, keeping them open (a NAT or firewall that
    forgot the flow), while new connections pass: the call sent into the silence times out, never reaching the
    server, and the later calls succeed on a new connection."""
    server = server_factory(TlsH2Server)
    server.reply(200, GET_SET)
    relay = server_factory(TcpRelay, target=server)
    kv = sdk_for(relay.url, timeout_secs=SHORT).kvstore
    first = await kv.get_set("first")
    relay.freeze()

    lost, *later = await outcomes(
        [lambda: kv.get_set("lost")] + [lambda i=i: kv.get_set(f"later{i}") for i in range(4)])
    assert lost is TimeoutError
    assert [r.value for r in [first] + later] == ["v"] * 5
    assert relay.connections == server.connections == 2
    assert [(r.path, r.conn) for r in server.requests] == (
        [("/kv/rest/v1/sets/first", 1)] + [(f"/kv/rest/v1/sets/later{i}", 2) for i in range(4)])


@pytest.mark.serial
async def test_pings_only_on_a_connection_that_reads_nothing(server_factory, trusted_ca):
    """Calls kept in flight past the read-idle time (half the 10 s time-out; long, so a busy machine's stalls never
    reach it): frames keep arriving and no PING goes. Left idle past the read-idle time, the connection is checked
    with a PING."""
    server = server_factory(TlsH2Server)
    server.reply(200, GET_SET)
    kv = sdk_for(server.url, timeout_secs=10).kvstore
    loop = asyncio.get_running_loop()
    end = loop.time() + 6

    async def busy(n):
        while loop.time() < end:
            await kv.get_set(f"busy{n}")

    await asyncio.gather(*(busy(n) for n in range(8)))
    assert (server.connections, server.pings) == (1, {})

    await until(lambda: server.pings.get(1, 0) >= 1, timeout=7, what="a PING on the idle connection")
    assert (await kv.get_set("after-idle")).value == "v"


# a server that takes no stream: (TlsH2Server keyword arguments)
TAKING_NONE = {
    "limit-0-goaway-0": {"max_concurrent_streams": 0, "goaway_on_connect": True},
    "limit-0-refused": {"max_concurrent_streams": 0},
}


# one call: the first connection, the budget's 10 tokens, and about one a second of its 5 s while it waits
@pytest.mark.timed
@pytest.mark.parametrize("calls,most", [(1, 16), (10, 40)], ids=["one-call", "10-calls"])
@pytest.mark.parametrize("server_kind", list(TAKING_NONE))
async def test_a_server_at_stream_limit_0_costs_a_few_attempts(server_factory, trusted_ca, server_kind, calls, most):
    """The server announces SETTINGS_MAX_CONCURRENT_STREAMS 0 and answers a stream with GOAWAY(last_stream_id=0),
    or refuses it: the calls draw a few connections, all together bounded by the origin's budget and the tokens time
    gives back while they wait, then wait for one that takes them until their time-out."""
    server = server_factory(TlsH2Server, **TAKING_NONE[server_kind])
    server.reply(200, "")
    kv = sdk_for(server.url, timeout_secs=5).kvstore
    got = await asyncio.gather(*(kv.create_set(f"k{i}", "v") for i in range(calls)), return_exceptions=True)

    message = SEND.format(url=server.url, path="/kv/rest/v1/sets")
    assert [(type(r), str(r)) for r in got] == [(TimeoutError, message)] * calls
    attempts = sum(server.streams_opened.values())
    assert attempts <= most and server.connections <= most, (attempts, server.connections)
    assert server.requests == []


async def test_a_stream_limit_of_0_on_an_open_connection_sends_the_waiting_calls_elsewhere(server_factory, trusted_ca):
    """The server (at most one stream per connection) lowers its stream limit to 0 while it holds the answer of the
    one call on the connection: the call waiting for a free stream there goes on a new connection and succeeds
    before the held one is answered."""
    server = server_factory(TlsH2Server, max_concurrent_streams=1)
    release = threading.Event()
    server.reply(200, GET_SET)
    server.route("GET", "/kv/rest/v1/sets/held", 200, GET_SET, fault="limit_0", hold=release)
    kv = sdk_for(server.url, timeout_secs=int(DEADLINE)).kvstore
    held = asyncio.ensure_future(kv.get_set("held"))
    await asyncio.to_thread(server.wait_for_requests, 1, DEADLINE)

    assert (await kv.get_set("waiting")).value == "v"
    release.set()
    assert (await held).value == "v"
    assert [(r.path, r.conn) for r in server.requests] == [("/kv/rest/v1/sets/held", 1), ("/kv/rest/v1/sets/waiting", 2)]


@pytest.mark.serial
async def test_a_busy_connection_whose_peer_never_answers_a_ping_is_left(server_factory, trusted_ca):
    """Unit calls without pause for several read-idle times (1 s) to a server that answers every call but never a
    PING: each connection keeps the streams it reset until the PING that follows them is answered, so once that
    PING has waited the read-idle time the connection takes no new call and closes, and the calls go on, all
    succeeding, on a new one; every connection but the last is closed by the client (what it kept goes with it)."""
    server = server_factory(RawH2Server, deaf=True)
    kv = sdk_for(server.url, timeout_secs=2).kvstore
    loop = asyncio.get_running_loop()
    end = loop.time() + DEADLINE  # only a fault comes near it: the calls go on until a third connection is used

    async def units():
        done = 0
        while server.connections < 3 and loop.time() < end:
            assert await kv.delete_set("unit") is None
            done += 1
        return done

    done = sum(await asyncio.gather(*(units() for _ in range(200))))
    assert done == server.units
    assert server.connections >= 3, (server.connections, done)
    assert server.pings_received >= server.connections - 1
    await until(lambda: len(server.ended) >= server.connections - 1, what="the connections left closing")
    assert sorted(server.ended) == list(range(1, server.connections))
    assert set(server.client_goaways) <= {(c, 0) for c in range(1, server.connections)}  # NO_ERROR
