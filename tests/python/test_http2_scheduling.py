"""HTTP/2 scheduling of requests not yet written: a request waiting for a free stream moves at once, for nothing, off
a connection that stops taking streams (a PING out, a stream limit of 0, a GOAWAY, its end) and is never written
there; a new connection opens no more streams before its SETTINGS than its origin allowed last."""

import asyncio
import threading
import time
from collections import Counter

import pytest

from helpers import DEADLINE, sdk_for
from support import TlsH2Server
from trelvane_sdk._core import HttpError, TimeoutError

GET_SET = '{"data":{"value":"v"}}'
ORDER = 0.3  # seconds given to a call to reach its connection's queue before the next step


def call(kv, method: str, key: str):
    return kv.get_set(key) if method == "GET" else kv.create_set(key, "v")


def key_of(rec) -> str:
    """The key a recorded get_set or create_set names."""
    if rec.method == "GET":
        return rec.path.rsplit("/", 1)[-1]
    return rec.body.split(b'"key":"', 1)[1].split(b'"', 1)[0].decode()


async def outcome(aw) -> object:
    try:
        await aw
        return "ok"
    except Exception as e:  # noqa: BLE001 - the outcome is the result
        return type(e)


# How the connection of the held call stops taking new streams while another call waits for its only stream:
# (the held call's reply options, timeout_secs, the held call's outcome). "ping": the server reads nothing while it
# holds the answer, so the client's PING (after half the time-out without a read) goes unanswered until then.
STOPS = {
    "ping": ({}, 10, "ok"),
    "limit-0": ({"fault": "limit_0", "delay": ORDER}, int(DEADLINE), "ok"),
    "goaway": ({"fault": "goaway", "delay": ORDER}, int(DEADLINE), "ok"),
    "closing": ({"fault": "close"}, int(DEADLINE), HttpError),
}


@pytest.mark.timed
@pytest.mark.parametrize("method", ["GET", "POST"])
@pytest.mark.parametrize("stop", list(STOPS))
async def test_a_waiting_call_leaves_a_connection_that_stops_taking_streams(server_factory, trusted_ca, stop,
                                                                            method):
    held_opts, timeout, held_outcome = STOPS[stop]
    server = server_factory(TlsH2Server, max_concurrent_streams=1)
    release = threading.Event()
    server.enqueue(200, GET_SET, hold=release, **held_opts)
    server.reply(200, GET_SET)
    kv = sdk_for(server.url, timeout_secs=timeout).kvstore

    held = asyncio.ensure_future(outcome(call(kv, method, "held")))
    await asyncio.to_thread(server.wait_for_requests, 1, DEADLINE)
    waiting = asyncio.ensure_future(outcome(call(kv, method, "waiting")))
    await asyncio.sleep(ORDER)
    if stop == "closing":
        release.set()  # the server closes the connection once it lets go of the held call
    assert await waiting == "ok"
    release.set()
    assert await held == held_outcome

    assert sorted((key_of(r), r.conn) for r in server.requests) == [("held", 1), ("waiting", 2)]
    # the waiting call's head arrived once: on the second connection, never on the first
    assert sum(server.streams_opened.values()) == 2
    assert server.streams_opened[1] == 1


async def burst(server, method: str, n: int) -> None:
    """`n` calls at once on a fresh SDK object: each succeeds and is processed once."""
    kv = sdk_for(server.url, timeout_secs=int(DEADLINE)).kvstore
    keys = [f"k{i}" for i in range(n)]
    got = await asyncio.gather(*(outcome(call(kv, method, k)) for k in keys))
    assert got == ["ok"] * n
    assert sorted(key_of(r) for r in server.requests) == sorted(keys)


@pytest.mark.parametrize("method", ["GET", "POST"])
async def test_calls_waiting_on_a_draining_connection_all_move_for_free(server_factory, trusted_ca, method):
    """The first answer lowers the connection's stream limit to 0 while many calls wait for a stream there: every
    one of them goes on a new connection, none fails, none is processed twice (far more than the resend budget)."""
    server = server_factory(TlsH2Server, max_concurrent_streams=20)
    server.enqueue(200, GET_SET, fault="limit_0")
    server.reply(200, GET_SET)
    await burst(server, method, 120)


@pytest.mark.parametrize("method", ["GET", "POST"])
async def test_a_burst_meets_a_strict_stream_limit_on_every_connection(server_factory, trusted_ca, method):
    """A server at one stream per connection that ends the connection over any stream beyond it, and ends each
    connection gracefully after 5 answers: a burst on a fresh SDK object succeeds whole, each call processed once,
    and no connection, the first or a later one, opens a second stream before its SETTINGS."""
    server = server_factory(TlsH2Server, max_concurrent_streams=1, excess_goaway=True, goaway_after=5)
    server.reply(200, GET_SET)
    await burst(server, method, 40)
    assert server.protocol_errors == 0
    assert server.connections >= 40 // 5


# The origin's resend budget: 10 tokens; time gives one back to calls waiting at the origin at most once a second.
BUCKET = 10
# times one call's request is written at most while nothing is answered: on the first connection, on one per token
# of the bucket, and on those of the tokens time gives back within a 5 s time-out
MOST_WRITES = 1 + BUCKET + 2

# Servers that answer nothing for a while: (TlsH2Server keyword arguments, seconds away or None for always,
# timeout_secs). "goaway-names-a-stream": GOAWAY naming stream 1 on every connection, nothing processed;
# "process-one": each connection processes one request, then a GOAWAY naming it, never answered; "away-*": a
# stream limit of 0 on connections made in the first 2 s (a stream that still opens gets GOAWAY(0)), with a
# GOAWAY(0) at once too in the second, then the server serves.
AWAY = 2.0
ANSWERING_NOTHING = {
    "goaway-names-a-stream": ({"goaway_at_start": 1, "goaway_grace": 0.2}, None, 5),
    "process-one": ({"process_one": True}, None, 5),
    "away-2s-limit-0": ({}, AWAY, 15),
    "away-2s-limit-0-goaway-0": ({"goaway_at_start": 0}, AWAY, 15),
}


@pytest.mark.timed
@pytest.mark.parametrize("shape", list(ANSWERING_NOTHING))
async def test_the_resend_budget_counts_answers_and_comes_back_with_time(server_factory, trusted_ca, shape):
    """A GOAWAY that names a stream is no progress: connections to a server that answers nothing are bounded by the
    budget and about one a second besides, whatever its GOAWAY says; no call is written more than about a dozen
    times, none processed twice, and those the server named as processed fail. Calls parked on a spent budget try
    again as time gives tokens back: a server back after 2 s serves them all before their time-out."""
    kwargs, away, timeout = ANSWERING_NOTHING[shape]
    server = server_factory(TlsH2Server, **kwargs)
    server.reply(200, GET_SET)
    kv = sdk_for(server.url, timeout_secs=timeout).kvstore
    keys = [f"k{i}" for i in range(30)]
    if away is not None:
        server.away_until = time.monotonic() + away
    start = time.monotonic()
    got = await asyncio.gather(*(outcome(kv.get_set(k)) for k in keys))
    took = time.monotonic() - start

    processed = Counter(key_of(r) for r in server.requests)
    assert set(processed.values()) <= {1}, processed
    heads = max(server.arrivals.values())
    assert heads <= MOST_WRITES, sorted(server.arrivals.values())[-5:]
    if away is None:
        # the first connection, the bucket, and about one a second while calls wait
        assert server.connections <= 1 + BUCKET + timeout, server.connections
        assert "ok" not in got
        assert {key for key, o in zip(keys, got) if o is HttpError} >= set(processed)  # sent once, never answered
        assert set(got) <= {HttpError, TimeoutError}
        assert took < timeout + 5
    else:
        assert got == ["ok"] * len(keys)
        assert sorted(processed) == sorted(keys)
        assert server.connections <= 1 + BUCKET + away + 2, server.connections
