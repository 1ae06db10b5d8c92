"""HTTP/2 scheduling of requests not yet written: a request waiting for a free stream moves at once, for nothing, off
a connection that stops taking streams (a PING out, a stream limit of 0, a GOAWAY, its end) and is never written
there; a new connection opens no more streams before its SETTINGS than its origin allowed last."""

import asyncio
import threading

import pytest

from helpers import DEADLINE, sdk_for
from support import TlsH2Server
from trelvane_sdk._core import HttpError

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
