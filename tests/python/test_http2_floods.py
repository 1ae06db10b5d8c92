"""An HTTP/2 server that floods a connection with frames carrying nothing for our streams is cut off: its call fails
with HttpError long before its time-out, the connection is closed (and a later call goes on a new one), and other
SDK objects' calls go on meanwhile. Traffic that makes progress (uploads through small windows, many answers) never
counts as a flood."""

import asyncio

import pytest
from h2.errors import ErrorCodes

from helpers import DEADLINE, SANITIZED, SLOW, until, sdk_for
from support import RecordingServer, TlsH2Server
from support.h2raw import RawH2Server
from support.tls import FLOODS
from trelvane_sdk._core import HttpError

# timeout_secs of the SDKs here: only a fault comes near it. A call that waits for its time-out fails with
# TimeoutError, which no test here expects.
TIMEOUT = int(DEADLINE)
SEND = "HTTP error: error sending request for url ({url}{path})"
BODY = "HTTP error: request or response body error for url ({url}{path})"
GET_SET = '{"data":{"value":"v"}}'
FLOODED = "/kv/rest/v1/sets/flood"


# kinds that flood a stream the client reads ("tiny-data" is a body for such a stream)
STREAM_FLOODS = [k for k in FLOODS if k != "tiny-data"]
# the GOAWAY that cuts a flood: ours, unless nghttp2 takes the frame itself for a protocol error
CUT_BY = {"settings-ack": ErrorCodes.PROTOCOL_ERROR}


@pytest.mark.parametrize("kind", STREAM_FLOODS)
async def test_a_flood_of_frames_that_carry_nothing_ends_its_connection(server_factory, trusted_ca, kind):
    """The server answers one request with frames of one kind without end: that call fails with HttpError (its head,
    when one came first, makes it a body error), the client closes the connection, and the same SDK object's next
    call succeeds on a new one. Meanwhile other SDK objects' calls to healthy servers (HTTP/2 and HTTP/1.1)
    complete."""
    flood = server_factory(TlsH2Server)
    flood.reply(200, GET_SET)
    flood.route("GET", FLOODED, flood=kind)
    healthy = [server_factory(TlsH2Server), server_factory(RecordingServer)]
    for s in healthy:
        s.reply(200, GET_SET)
    kv = sdk_for(flood.url, timeout_secs=TIMEOUT).kvstore
    others = [sdk_for(s.url, timeout_secs=TIMEOUT).kvstore for s in healthy]
    await asyncio.gather(*(o.get_set("warm") for o in others))

    flooded = asyncio.ensure_future(kv.get_set("flood"))
    got = await asyncio.gather(*(o.get_set(f"h{i}") for i in range(5) for o in others))
    with pytest.raises(HttpError) as e:
        await flooded
    message = (BODY if FLOODS[kind][1] else SEND).format(url=flood.url, path=FLOODED)
    assert (type(e.value), str(e.value)) == (HttpError, message)  # not its time-out's TimeoutError
    assert [r.value for r in got] == ["v"] * 10

    assert (await kv.get_set("after")).value == "v"
    assert [(r.path, r.conn) for r in flood.requests] == [(FLOODED, 1), ("/kv/rest/v1/sets/after", 2)]
    await until(lambda: flood.floods_closed, what="the client closing the flooded connection")
    assert flood.floods_closed == [1]
    assert flood.flood_goaways == {1: CUT_BY.get(kind, ErrorCodes.ENHANCE_YOUR_CALM)}


@pytest.mark.parametrize("kind", ["tiny-data", "empty-data", "padding-only"])
async def test_a_flood_past_what_a_reset_stream_was_owed_ends_its_connection(server_factory, trusted_ca, kind):
    """A unit operation ends at its head and the client resets its stream; the server goes on sending DATA for it
    without end (one byte a frame, past the window the stream had; or frames that carry no byte): the call itself
    succeeded, the client cuts the connection with ENHANCE_YOUR_CALM, and the next call goes on a new one."""
    flood = server_factory(TlsH2Server)
    flood.reply(200, GET_SET)
    flood.route("DELETE", FLOODED, flood=kind)
    kv = sdk_for(flood.url, timeout_secs=TIMEOUT).kvstore
    assert await kv.delete_set("flood") is None
    await until(lambda: flood.floods_closed, what="the client closing the flooded connection")
    assert flood.floods_closed == [1]
    assert flood.flood_goaways == {1: ErrorCodes.ENHANCE_YOUR_CALM}
    assert (await kv.get_set("after")).value == "v"
    assert [(r.method, r.conn) for r in flood.requests] == [("DELETE", 1), ("GET", 2)]


# traffic that makes progress, on one connection: (TlsH2Server keyword arguments, the default reply's keyword
# arguments, calls on the kvstore client, the expected results)
TRAFFIC = {
    # a WINDOW_UPDATE or two for each DATA frame of at most 1 KB
    "uploads-through-small-windows": (
        {"window": 1024}, {}, lambda kv: [kv.update_list(f"u{i}", add_items=["x" * 1_000_000]) for i in range(3)],
        [None] * 3),
    # a body in DATA frames of 100 bytes
    "download-in-small-frames": ({}, {"body": GET_SET[:-2] + " " * 400_000 + "}}", "piece": 100},
                                 lambda kv: [kv.get_set("big")], ["v"]),
    "many-answers": ({}, {"body": GET_SET}, lambda kv: [kv.get_set(f"s{i}") for i in range(300)], ["v"] * 300),
}


@pytest.mark.parametrize("shape", list(TRAFFIC))
async def test_traffic_that_makes_progress_is_no_flood(server_factory, trusted_ca, shape):
    """Uploads whose server acknowledges every small DATA frame, a body in a great many small frames, many small
    answers, after a first call: every call succeeds, all on one connection."""
    server_args, reply, calls, expected = TRAFFIC[shape]
    server = server_factory(TlsH2Server, **server_args)
    server.reply(200, **reply)
    server.route("GET", "/kv/rest/v1/sets/first", 200, GET_SET)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    assert (await kv.get_set("first")).value == "v"  # the server's settings are known before the traffic
    got = await asyncio.gather(*calls(kv))
    assert [getattr(r, "value", r) for r in got] == expected
    assert server.connections == 1
    assert len(server.requests) == 1 + len(expected)


UNIT = "/kv/rest/v1/sets/unit"  # DELETE: a unit operation, its body never read
LATE = "/kv/rest/v1/sets/late"


async def outcome(aw):
    """A call's value (None for a unit operation), or the name of the exception it raised."""
    try:
        r = await aw
        return getattr(r, "value", r)
    except Exception as e:  # noqa: BLE001 - the outcome is the result
        return type(e).__name__


async def units_beside_reads(kv, rounds):
    """Each round a unit operation, and a read started while its body is on the way."""
    got = []
    for i in range(rounds):
        unit = asyncio.ensure_future(outcome(kv.delete_set("unit")))
        await asyncio.sleep(0.01)
        got += await asyncio.gather(unit, outcome(kv.get_set(f"g{i}")))
    return got


async def cancelled_in_flight(kv):
    """Reads cancelled while their answers arrive; then one more read."""
    calls = [asyncio.ensure_future(kv.get_set("late")) for i in range(30)]
    await asyncio.sleep(0.3)
    for c in calls:
        c.cancel()
    await asyncio.gather(*calls, return_exceptions=True)
    return [await outcome(kv.get_set("after"))]


async def one_by_one(calls):
    return [await outcome(c()) for c in calls]


def upload(kv, i):
    return lambda: kv.update_list(f"u{i}", add_items=["x" * 1_000_000])


# a conformant server's traffic: (TlsH2Server keyword arguments, routes (method, path, reply keyword arguments), the
# scenario on the kvstore client with timeout_secs, the outcomes it must have)
CONFORMANT = {
    # answers sent in full before the client's RST_STREAM reaches the server
    "unit-answers-in-64-byte-frames-beside-reads": (
        {}, [("DELETE", UNIT, {"body_size": 300_000, "piece": 64})], TIMEOUT,
        lambda kv: units_beside_reads(kv, 8), [None, "v"] * 8),
    "unit-answers-in-1-KB-frames-x30": (
        {}, [("DELETE", UNIT, {"body_size": 1_000_000, "piece": 1024})], TIMEOUT,
        lambda kv: asyncio.gather(*(outcome(kv.delete_set("unit")) for i in range(30)),
                                  *(outcome(kv.get_set(f"g{i}")) for i in range(30))),
        [None] * 30 + ["v"] * 30),
    "reads-cancelled-with-answers-in-flight": (
        {}, [("GET", LATE, {"body": GET_SET[:-2] + " " * 300_000 + "}}", "piece": 1024})], TIMEOUT,
        cancelled_in_flight, ["v"]),
    # each late read times out while its body still arrives, and the server goes on sending what the window allows
    "reads-timed-out-with-answers-in-flight": (
        {}, [("GET", LATE, {"delay": 0.8, "body": GET_SET[:-2] + " " * 2_000_000 + "}}", "piece": 1024, "pace": 0.0005})], 1,
        lambda kv: one_by_one([lambda i=i: kv.get_set("late") for i in range(3)] + [lambda: kv.get_set("x")]),
        ["TimeoutError"] * 3 + ["v"]),
    "uploads-credited-per-512-bytes": (
        {"credit": 512}, [], TIMEOUT, lambda kv: one_by_one([upload(kv, i) for i in range(5)]), [None] * 5),
    "uploads-credited-per-2-KB": (
        {"credit": 2048}, [], TIMEOUT, lambda kv: one_by_one([upload(kv, i) for i in range(5)]), [None] * 5),
    "uploads-credited-per-frame": (
        {"credit": 1 << 30}, [], TIMEOUT, lambda kv: one_by_one([upload(kv, i) for i in range(5)]), [None] * 5),
    "padded-data": (
        {"padding": 32}, [("GET", "/kv/rest/v1/sets/big", {"body": GET_SET[:-2] + " " * 400_000 + "}}", "piece": 100})],
        TIMEOUT, lambda kv: asyncio.gather(outcome(kv.get_set("big")), *(outcome(kv.get_set(f"s{i}")) for i in range(50))),
        ["v"] * 51),
    "pings-and-settings-before-every-answer": (
        {"chatty": 2}, [], TIMEOUT, lambda kv: asyncio.gather(*(outcome(kv.get_set(f"s{i}")) for i in range(300))),
        ["v"] * 300),
}


# the late reads' 1 s time-out must not catch the call after them
TIMED = {"reads-timed-out-with-answers-in-flight"}


@pytest.mark.parametrize("shape", [pytest.param(s, marks=pytest.mark.timed) if s in TIMED else s for s in CONFORMANT])
async def test_a_conformant_peer_is_never_cut(server_factory, trusted_ca, shape):
    """DATA the server sent before our reset reached it, credit returned in small pieces, padding, PINGs and SETTINGS:
    every call has its outcome, all on one connection, and the client never sends GOAWAY."""
    server_args, routes, timeout, scenario, expected = CONFORMANT[shape]
    server = server_factory(TlsH2Server, **server_args)
    server.reply(200, GET_SET)
    for method, path, reply in routes:
        server.route(method, path, 200, **reply)
    kv = sdk_for(server.url, timeout_secs=timeout).kvstore
    assert (await kv.get_set("first")).value == "v"  # the server's settings are known before the traffic
    assert list(await scenario(kv)) == expected
    assert (await kv.get_set("last")).value == "v"
    assert server.connections == 1
    assert server.client_goaways == []
    assert server.floods_closed == []


# conversations a conformant server may hold on one connection: (RawH2Server keyword arguments, the scenario on the
# server and the kvstore client, the outcomes it must have)
async def late_after_resets(server, kv):
    """2,000 unit calls end at their heads; the server writes their remaining DATA once it has read every reset."""
    units = await asyncio.gather(*(outcome(kv.delete_set(f"late{i}")) for i in range(2000)))
    return units + await asyncio.gather(*(outcome(kv.get_set(f"side{i}")) for i in range(20)))


async def cancelled_mid_body(server, kv):
    """2,000 reads cancelled once their heads and a first piece came; the rest of each body comes after the resets."""
    reads = [asyncio.ensure_future(kv.get_set(f"late{i}")) for i in range(2000)]
    await until(lambda: server.heads_sent == 2000, what="every read's head sent")
    await asyncio.sleep(0.1)
    for r in reads:
        r.cancel()
    cancelled = await asyncio.gather(*reads, return_exceptions=True)
    sides = await asyncio.gather(*(outcome(kv.get_set(f"side{i}")) for i in range(20)))
    return [type(c).__name__ for c in cancelled] + sides


async def uploads_one_by_one(server, kv):
    return [await outcome(kv.create_set(f"k{i}", "x" * (40 << 20))) for i in range(3)]


async def pinged_while_idle(server, kv):
    await until(server.pings_done.is_set, what="the server's PINGs answered")
    return [server.pings_sent]


CONVERSATIONS = {
    "2000-unit-calls-reset-then-64-byte-frames": (
        {"late": 2000, "side": 20, "frames": 300, "piece": 64}, late_after_resets, [None] * 2000 + ["v"] * 20),
    "2000-reads-cancelled-then-16-byte-frames": (
        {"late": 2000, "side": 20, "frames": 300, "piece": 16}, cancelled_mid_body,
        ["CancelledError"] * 2000 + ["v"] * 20),
    # windows of 65,535, credit for every frame, a PING whenever data comes and the last one was answered
    "uploads-to-a-server-pinging-once-per-round-trip": ({"bdp": True}, uploads_one_by_one, [None] * 3),
    "a-ping-every-millisecond-on-an-idle-connection": ({"ping_every": 0.001, "pings": 3000}, pinged_while_idle, [3000]),
    # the SETTINGS arrives in the same read as the PING, before our answer to the PING is written
    "10000-pings-each-with-a-settings-in-one-write": (
        {"ping_every": 0, "pings": 10_000, "paired": True}, pinged_while_idle, [10_000]),
}


@pytest.mark.parametrize("shape", list(CONVERSATIONS))
async def test_a_conversation_that_explains_its_frames_is_never_cut(server_factory, trusted_ca, shape):
    """DATA for thousands of streams we reset, sent before the server read the resets; PINGs that each wait for our
    answer, however many and however quick: every call has its outcome, all on one connection, and the client never
    sends GOAWAY."""
    server_args, scenario, expected = CONVERSATIONS[shape]
    server = server_factory(RawH2Server, **server_args)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    assert (await kv.get_set("first")).value == "v"  # the server's settings are known before the traffic
    assert list(await scenario(server, kv)) == expected
    assert (await kv.get_set("last")).value == "v"
    assert server.connections == 1
    assert server.client_goaways == []


async def test_pings_whose_answers_the_server_does_not_read_end_its_connection(server_factory, trusted_ca):
    """The server sends PINGs without end and reads none of our answers: the call fails with HttpError, not its
    time-out, the client closes the connection, and the next call goes on a new one."""
    server = server_factory(RawH2Server)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    with pytest.raises(HttpError) as e:
        await kv.get_set("flood")
    assert str(e.value) == SEND.format(url=server.url, path="/kv/rest/v1/sets/flood")
    await until(lambda: server.closed_by_client, what="the client closing the flooded connection")
    assert server.closed_by_client == [1]
    assert server.client_goaways in ([], [(1, ErrorCodes.ENHANCE_YOUR_CALM)])
    assert (await kv.get_set("after")).value == "v"
    assert [(c, name) for c, _, name in server.requests] == [(1, "flood"), (2, "after")]


async def test_data_for_streams_the_server_has_shown_it_reset_counts(server_factory, trusted_ca):
    """5,000 unit calls end at their heads; the server answers a PING the client sent after their resets, then writes
    150 one-byte DATA frames for each of those streams, within the windows they had: the calls succeeded, and the
    client cuts the connection (with ENHANCE_YOUR_CALM, when its socket takes it), its memory of those streams let
    go at the answer. Without that answer the DATA would be owed, and the connection would stay."""
    server = server_factory(RawH2Server, late=5000, frames=150, piece=1, after_ping=True)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    assert await asyncio.gather(*(kv.delete_set(f"late{i}") for i in range(5000))) == [None] * 5000
    await until(lambda: server.ended, what="the client closing the connection")
    assert server.ended == [1]
    assert server.client_goaways in ([], [(1, ErrorCodes.ENHANCE_YOUR_CALM)])  # unless the socket took no more
    assert (await kv.get_set("after")).value == "v"
    assert server.requests[-1] == (2, "GET", "after")


# ---- work per frame, whatever order a peer settles what it owes in

# Under the sanitizers fewer, so the calls end within one read-idle time of the PING that follows the first
# 4,096 resets (past it the connection is left, as it must be when that PING goes unanswered).
SETTLED = 12_500 if SANITIZED else 100_000


async def slowest_beside(others, work):
    """Runs `work` while each of `others` calls every 25 ms: the slowest of those calls begun since `work` started."""
    loop = asyncio.get_running_loop()
    took, stop = [], False

    async def probe(kv):
        while not stop:
            begun = loop.time()
            assert (await kv.get_set("probe")).value == "v"
            took.append((begun, loop.time() - begun))
            await asyncio.sleep(0.025)

    probes = [asyncio.ensure_future(probe(kv)) for kv in others]
    await asyncio.sleep(0.3)
    start = loop.time()
    try:
        result = await work()
        await asyncio.sleep(1)
    finally:
        stop = True
        await asyncio.gather(*probes)
    return result, max(d for begun, d in took if begun >= start - 0.05)


@pytest.mark.serial
@pytest.mark.parametrize("order", ["oldest", "newest", "random"])
async def test_streams_settled_in_any_order_leave_other_objects_quick(server_factory, trusted_ca, order):
    """100,000 unit calls end at their heads and stay owed (the server never answers a PING); then, at a call with a
    body, the server writes each one's RST_STREAM and two trailer blocks, in the order given: every frame is
    explained, the connection stays, and another SDK object's calls to healthy servers (HTTP/2 and HTTP/1.1)
    meanwhile stay quick (work per frame is bounded whatever the order; a table scanned per settled stream takes
    seconds here)."""
    server = server_factory(RawH2Server, deaf=True, settle=order)
    healthy = [server_factory(TlsH2Server), server_factory(RecordingServer)]
    for s in healthy:
        s.reply(200, GET_SET)
    others = [sdk_for(s.url, timeout_secs=TIMEOUT).kvstore for s in healthy]
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore

    left = iter(range(SETTLED))

    async def caller():  # 2,000 of them take the calls in turn, so that all are made within one read-idle time
        return [await kv.delete_set("unit") for _ in left]

    done = await asyncio.gather(*(caller() for _ in range(2000)))
    assert [r for rs in done for r in rs] == [None] * SETTLED
    go, slowest = await slowest_beside(others, lambda: outcome(kv.create_set("go", "v")))
    assert [go, await outcome(kv.create_set("after", "v"))] == [None, None]
    assert (server.units, server.connections, server.client_goaways, server.ended) == (SETTLED, 1, [], [])
    assert slowest < 0.5 * SLOW, slowest
