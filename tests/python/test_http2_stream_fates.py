"""Each HTTP/2 stream's fate, read from its frames, decides its call: a body is sent whole when a GOAWAY still covers
its stream; refused streams go again on the same connection unless it is going away, for free while it answers,
else only within a small retry budget; a connection that ends before the server's SETTINGS fails its calls at once;
a stream reset with any other code fails its call and is never sent again; the server's stream limit is kept."""

import asyncio
import time
from collections import Counter

import pytest
from h2.errors import ErrorCodes

from helpers import CHAINS_BODY, DEADLINE, sdk_for
from support import TlsH2Server
from support.h2raw import RawH2Server
from support.nginx import LocalNginx
from trelvane_sdk._core import HttpError

# timeout_secs of the SDKs here: only a fault comes near it. A call that waits for its time-out fails with
# TimeoutError, which no test here expects, so the outcomes show that no call did.
TIMEOUT = int(DEADLINE)
SEND = "HTTP error: error sending request for url ({url}{path})"
BODY = "HTTP error: request or response body error for url ({url}{path})"
TEAM_BODY = '{"data":{"id":5,"name":"t","default_role":"viewer","members_count":0}}'


async def timed(calls) -> list[tuple[object, float]]:
    """Each call's result (or the exception it raised) and its seconds, all awaited at once."""
    async def one(call):
        start = time.monotonic()
        try:
            result = await call
        except Exception as e:  # noqa: BLE001 - the outcome is the result
            result = e
        return result, time.monotonic() - start

    return await asyncio.gather(*(one(c) for c in calls))


def sent_streams(server) -> int:
    """Streams the client opened on any connection: every attempt, processed or not."""
    return sum(server.streams_opened.values())


LABEL = 1_000_000


# receive windows of the server: (each stream's, the connection's); None: 64 KB
WINDOWS = {"64k-windows": (None, None), "1m-stream-16m-connection-windows": (1 << 20, 16 << 20)}


@pytest.mark.parametrize("windows", list(WINDOWS))
@pytest.mark.parametrize("in_flight", [50, 10])
async def test_goaway_during_an_upload_lets_that_stream_finish(server_factory, trusted_ca, in_flight, windows):
    """100 calls with 1 MB bodies, `in_flight` at once. As soon as a second stream opens on a connection, the first
    one's body still arriving, the server sends GOAWAY(NO_ERROR) naming the first: it is still sent whole and
    answered, the others go again on a new connection. Every call succeeds, each processed once, and each connection
    that went away under an upload still took that upload whole."""
    window, connection_window = WINDOWS[windows]
    server = server_factory(TlsH2Server, goaway_during_upload=1000, window=window,
                            connection_window=connection_window)
    server.route("POST", "/v0/endpoints", 200, '{"data":{"id":1,"label":"t"}}')
    admin = sdk_for(server.url, timeout_secs=TIMEOUT).admin
    ids = [f"e{i:03}" for i in range(100)]
    outcomes = []
    for start in range(0, len(ids), in_flight):
        outcomes += await timed(admin.create_tag(i, label="x" * LABEL) for i in ids[start:start + in_flight])
        if any(r is not None for r, _ in outcomes):
            break  # each further wave could wait for the time-out again

    assert [r for r, _ in outcomes] == [None] * len(ids)
    assert Counter(r.path for r in server.requests) == {f"/v0/endpoints/{i}/tags": 1 for i in ids}
    assert {len(r.body) for r in server.requests} == {len('{"label":""}') + LABEL}
    # How many connections went away under an upload depends on how the client's writes and the server's reads
    # met; that some did, and that each of them still got the stream it named, does not.
    assert server.goaways
    assert {conn for conn, _ in server.goaways} <= {r.conn for r in server.requests}


# server: (TlsH2Server keyword arguments, default reply)
REFUSING = {
    "refuse-every-stream": ({}, dict(fault="refuse_stream")),
    "goaway-on-connect": ({"goaway_on_connect": True}, {}),
}


@pytest.mark.timed
@pytest.mark.parametrize("calls,most", [(1, 12), (100, 250)], ids=["one-call", "100-calls"])
@pytest.mark.parametrize("refusing", list(REFUSING))
async def test_refusals_spend_a_small_retry_budget(server_factory, trusted_ca, refusing, calls, most):
    """A server that refuses every stream, or answers each new connection with GOAWAY(last_stream_id=0): the calls
    fail with HttpError after a few attempts, not at their time-out, on a bounded number of connections. Once
    the server answers again, the next call succeeds."""
    kwargs, reply = REFUSING[refusing]
    server = server_factory(TlsH2Server, **kwargs)
    server.reply(**reply)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    outcomes = await timed(kv.create_set(f"k{i}", "v") for i in range(calls))

    message = SEND.format(url=server.url, path="/kv/rest/v1/sets")
    assert [(type(r), str(r)) for r, _ in outcomes] == [(HttpError, message)] * calls
    attempts, connections = sent_streams(server), server.connections
    assert attempts <= most and connections <= most, (attempts, connections)

    server.reset()
    server.goaway_on_connect = False
    server.route("POST", "/kv/rest/v1/sets", 201)
    assert await kv.create_set("after", "v") is None
    assert [r.json()["key"] for r in server.requests] == ["after"]


# (SDK objects, one after another; calls at once on each)
UNSETTLED = {"one-call": (1, 1), "fresh-sdks": (10, 1), "concurrent-patches": (1, 50)}


@pytest.mark.parametrize("sdks,calls", list(UNSETTLED.values()), ids=list(UNSETTLED))
async def test_body_refused_before_settings_are_acknowledged_goes_again_on_that_connection(server_factory, trusted_ca,
                                                                                           sdks, calls):
    """The server refuses a stream with a body that opens before the client has acknowledged its SETTINGS, as the
    first streams of every new connection do. Each call goes again on the connection that refused it, now
    acknowledged: every call succeeds, processed once, one connection per SDK object, no stream refused twice."""
    server = server_factory(TlsH2Server, refuse_bodies_before_ack=True)
    server.reply(200, "")
    names = [[f"l{s}-{i:02}" for i in range(calls)] for s in range(sdks)]
    outcomes = []
    for batch in names:
        kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
        outcomes += await asyncio.gather(*(kv.update_list(n, add_items=["a"]) for n in batch), return_exceptions=True)

    assert outcomes == [None] * (sdks * calls)
    assert Counter((r.method, r.path) for r in server.requests) == {
        ("PATCH", f"/kv/rest/v1/lists/{n}"): 1 for batch in names for n in batch}
    assert server.connections == sdks
    # The first stream of each connection was refused; the calls went again there, none refused a second time.
    assert sorted(server.streams_opened) == list(range(1, sdks + 1))
    assert all(calls < n <= 2 * calls for n in server.streams_opened.values()), server.streams_opened


async def test_bodies_refused_before_settings_on_every_new_connection_spend_no_budget(server_factory, trusted_ca):
    """The same server ends every connection with a GOAWAY after 7 answers, with 50 calls in flight: the calls above
    each GOAWAY open the next connection before its SETTINGS are acknowledged and are refused there too. Such
    refusals cost nothing: every call succeeds, each processed once."""
    server = server_factory(TlsH2Server, refuse_bodies_before_ack=True, goaway_after=7)
    server.reply(200, "")
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    names = [f"l{i:03}" for i in range(300)]
    outcomes = []
    for start in range(0, len(names), 50):
        outcomes += await asyncio.gather(*(kv.update_list(n, add_items=["a"]) for n in names[start:start + 50]),
                                         return_exceptions=True)

    assert outcomes == [None] * len(names)
    assert Counter(r.path for r in server.requests) == {f"/kv/rest/v1/lists/{n}": 1 for n in names}


# where the stream is reset: (fault, reply body, message)
RESET_STAGES = {
    "before-head": ("reset", "", SEND),
    "in-body": ("reset_body", TEAM_BODY, BODY),
}
RESET_CODES = [ErrorCodes.NO_ERROR, ErrorCodes.PROTOCOL_ERROR, ErrorCodes.INTERNAL_ERROR, ErrorCodes.CANCEL,
               ErrorCodes.ENHANCE_YOUR_CALM]


@pytest.mark.parametrize("stage", list(RESET_STAGES))
@pytest.mark.parametrize("code", RESET_CODES, ids=[c.name for c in RESET_CODES])
async def test_stream_reset_after_its_request_fails_the_call_once(server_factory, trusted_ca, code, stage):
    """20 calls at once; the server reads 5 of them whole and resets their streams with a code other than
    REFUSED_STREAM, before or after the response head: those 5 fail with HttpError, the other 15 succeed, and no
    request is ever sent again."""
    fault, body, message = RESET_STAGES[stage]
    server = server_factory(TlsH2Server)
    server.reply(200, CHAINS_BODY)
    server.route("POST", "/v0/teams", 200, TEAM_BODY)
    admin = sdk_for(server.url, timeout_secs=TIMEOUT).admin
    await admin.list_chains()
    server.clear()
    for _ in range(5):
        server.enqueue(200, body, fault=fault, reset_code=code)
    names = [f"team-{i:02}" for i in range(20)]
    outcomes = await timed(admin.create_team(n) for n in names)

    failed = [(type(r), str(r)) for r, _ in outcomes if isinstance(r, BaseException)]
    assert failed == [(HttpError, message.format(url=server.url, path="/v0/teams"))] * 5
    assert sorted(r.json()["name"] for r in server.requests) == names
    assert sent_streams(server) == len(names)


# 2xx heads of a unit operation whose stream stays open after them: (status, how the server frames it)
OPEN_HEADS = {
    "204": (204, {}),
    "200-length-0": (200, {}),
    "200-length-5": (200, dict(headers=[("Content-Length", "5")])),
    "200-no-length": (200, dict(framing="chunked")),
}


@pytest.mark.parametrize("status, framing", list(OPEN_HEADS.values()), ids=list(OPEN_HEADS))
async def test_unit_operation_ends_at_its_head_whatever_the_head_says_of_the_body(server_factory, trusted_ca,
                                                                                  status, framing):
    """A unit operation answered by a 2xx head that does not end its stream, and nothing more: the call returns
    None at the head (its stream is reset, its time-out never comes), and the connection serves the next call."""
    server = server_factory(TlsH2Server)
    server.reply(200, CHAINS_BODY)
    server.route("DELETE", "/kv/rest/v1/sets/", status, "", fault="open_head", **framing)
    sdk = sdk_for(server.url, timeout_secs=10)  # the call waiting for the stream to end fails at it
    [(result, _)] = await timed([sdk.kvstore.delete_set("k")])
    assert result is None
    assert len((await sdk.admin.list_chains()).data) > 0
    assert [(r.method, r.target) for r in server.requests] == [("DELETE", "/kv/rest/v1/sets/k"),
                                                                ("GET", "/v0/chains")]
    assert server.connections == 1


@pytest.mark.parametrize("warm", [False, True], ids=["fresh-connection", "warm-connection"])
async def test_stream_limit_of_the_server_is_kept(server_factory, trusted_ca, warm):
    """The server allows 5 streams at once (SETTINGS_MAX_CONCURRENT_STREAMS) and answers slowly; 50 calls at once,
    twice: all succeed, each processed once, and once the client knew the limit no connection ever had more than 5
    streams open (and several at once: the limit was in play)."""
    server = server_factory(TlsH2Server, max_concurrent_streams=5)
    server.reply(200, CHAINS_BODY)
    server.route("POST", "/v0/teams", 200, TEAM_BODY, delay=0.01)
    admin = sdk_for(server.url, timeout_secs=TIMEOUT).admin
    if warm:
        await admin.list_chains()
    names = []
    for wave in range(2):
        batch = [f"team-{wave}-{i:02}" for i in range(50)]
        names += batch
        outcomes = await timed(admin.create_team(n) for n in batch)
        assert [r for r, _ in outcomes if isinstance(r, BaseException)] == []
    assert sorted(r.json()["name"] for r in server.requests if r.path == "/v0/teams") == names
    assert 3 <= max(server.peak_streams.values()) <= 5, server.peak_streams


async def test_requests_refused_again_and_again_go_oldest_first(server_factory, trusted_ca):
    """Steady load (50 calls in flight, each finished call followed by a new one) on a server that ends every
    connection with a GOAWAY after 7 answers: the refused requests go again oldest first, so none is passed over
    connection after connection. Each request arrives a few times at most, every call succeeds, each processed
    once."""
    server = server_factory(TlsH2Server, goaway_after=7)
    server.route("POST", "/v0/endpoints", 200, '{"data":{"id":1,"label":"t"}}')
    admin = sdk_for(server.url, timeout_secs=TIMEOUT).admin
    ids = [f"e{i:04}" for i in range(700)]
    pending = iter(ids)

    async def caller():
        return [await admin.create_tag(i, label="x") for i in pending]

    results = await asyncio.gather(*(caller() for _ in range(50)))
    assert [r for rs in results for r in rs] == [None] * len(ids)
    assert Counter(r.path for r in server.requests) == {f"/v0/endpoints/{i}/tags": 1 for i in ids}
    # Oldest first, a request waits behind at most the 49 others in flight: 7 of them go per connection.
    assert max(server.arrivals.values()) <= 12, sorted(server.arrivals.values())[-5:]


# refusal bursts on a connection that answers everything else: RawH2Server `refuse_bursts`
ANSWERING_REFUSALS = {
    "first-30-streams": ((0, 30),),
    "30-after-120-answers": ((120, 30),),
    "bursts-repeated": ((0, 30), (100, 30), (200, 30), (300, 20)),
}


@pytest.mark.parametrize("bursts", list(ANSWERING_REFUSALS.values()), ids=list(ANSWERING_REFUSALS))
async def test_refusal_bursts_on_a_connection_that_answers_cost_nothing(server_factory, trusted_ca, bursts):
    """250 calls at once on a server that refuses (REFUSED_STREAM, unprocessed) bursts of streams, the rest of them
    answered, as a server still counting streams the client reset does: every refused request goes again on that
    same connection, whatever the origin's budget, and every call succeeds, each processed once."""
    server = server_factory(RawH2Server, refuse_bursts=bursts)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    keys = [f"k{i:03}" for i in range(250)]
    outcomes = await timed(kv.get_set(k) for k in keys)

    assert [type(r).__name__ for r, _ in outcomes if isinstance(r, BaseException)] == []
    assert Counter(server.processed) == {k: 1 for k in keys}
    assert server.refused >= sum(n for _, n in bursts[:2])
    assert server.connections == 1


# servers whose refusals have to be paid for: (RawH2Server keyword arguments, calls refused for ever, calls answered)
PAID_REFUSALS = {
    "one-request-for-ever-beside-answers": (dict(refuse_name="never"), 1, 50),
    "every-stream": (dict(refuse_bursts=((0, 10**9),)), 50, 0),
}


@pytest.mark.timed
@pytest.mark.parametrize("refusing", list(PAID_REFUSALS))
async def test_refusals_a_connection_keeps_making_are_bounded(server_factory, trusted_ca, refusing):
    """A server that refuses one request every time while answering the others, or refuses every stream: each call
    goes again a few times, then fails with HttpError (not at its time-out); the answered ones succeed."""
    kwargs, refused, answered = PAID_REFUSALS[refusing]
    server = server_factory(RawH2Server, **kwargs)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    names = ["never"] * refused if refused == 1 else [f"r{i:02}" for i in range(refused)]
    outcomes = await timed([kv.get_set(n) for n in names] + [kv.get_set(f"k{i:02}") for i in range(answered)])

    message = SEND.format(url=server.url, path="/kv/rest/v1/sets/{}")
    assert [(type(r), str(r)) for r, _ in outcomes[:refused]] == [
        (HttpError, message.format(n)) for n in names]
    assert [r for r, _ in outcomes[refused:] if isinstance(r, BaseException)] == []
    attempts = Counter(name for _, _, name in server.requests)
    assert max(attempts[n] for n in names) <= 25, attempts
    assert sum(attempts[n] for n in names) <= refused + 25, attempts


@pytest.mark.timed
@pytest.mark.parametrize("opening", ["close", "reset", "goaway"])
async def test_connection_ending_before_the_server_settings_fails_its_calls_at_once(server_factory, trusted_ca,
                                                                                    opening):
    """A TLS server offering h2 that ends every connection before its SETTINGS (a close, a reset, or a GOAWAY naming
    no stream): 20 calls at once all fail well before their time-out, as a refused connect fails them: those never
    written with ConnectionError, a request written there with HttpError. The next calls try a new connection."""
    server = server_factory(RawH2Server, opening=opening)
    kv = sdk_for(server.url, timeout_secs=TIMEOUT).kvstore
    for wave in range(2):
        before = server.connections
        outcomes = await timed(kv.get_set(f"k{wave}-{i:02}") for i in range(20))
        kinds = Counter(type(r).__name__ for r, _ in outcomes)
        assert set(kinds) <= {"ConnectionError", "HttpError"} and kinds["ConnectionError"] > 0, kinds
        assert max(s for _, s in outcomes) < TIMEOUT / 4, [round(s, 2) for _, s in outcomes]
        assert kinds["HttpError"] <= server.connections - before
        assert server.connections > before
    assert server.processed == []


async def test_nginx_with_half_the_calls_cancelled_fails_nothing_else(trusted_ca):
    """8,000 calls at once to a local nginx answering 60 KB, every other one cancelled as soon as it starts: nginx
    refuses streams (REFUSED_STREAM) while it still counts the reset ones whose answers it is writing, on a
    connection that answers the rest. No call fails but the cancelled ones, and no request was processed twice."""
    with LocalNginx(body='{"data":{"value":"%s"}}' % ("v" * 60_000)) as nginx:
        kv = sdk_for(nginx.url, timeout_secs=TIMEOUT).kvstore
        keys = [f"k{i:04}" for i in range(8000)]
        failures = []

        async def one(key, cancel):
            task = asyncio.ensure_future(kv.get_set(key))
            if cancel:
                await asyncio.sleep(0)
                task.cancel()
            try:
                await task
            except asyncio.CancelledError:
                if not cancel:
                    failures.append((key, "cancelled"))
            except Exception as e:  # noqa: BLE001 - the outcome is the result
                failures.append((key, repr(e)))

        await asyncio.gather(*(one(k, i % 2 == 1) for i, k in enumerate(keys)))
        served = Counter(p for _, p, _ in nginx.served())

    assert failures == []
    assert {f"/kv/rest/v1/sets/{k}" for k in keys[::2]} <= set(served)
    assert max(served.values()) == 1
