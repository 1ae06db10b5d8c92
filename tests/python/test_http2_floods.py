"""An HTTP/2 server that floods a connection with frames carrying nothing for our streams is cut off: its call fails
with HttpError long before its time-out, the connection is closed (and a later call goes on a new one), and other
SDK objects' calls go on meanwhile. Traffic that makes progress (uploads through small windows, many answers) never
counts as a flood."""

import asyncio

import pytest
from h2.errors import ErrorCodes

from helpers import DEADLINE, until, sdk_for
from support import RecordingServer, TlsH2Server
from support.tls import FLOODS
from trelvane_sdk._core import HttpError

# timeout_secs of the SDKs here: only a fault comes near it. A call that waits for its time-out fails with
# TimeoutError, which no test here expects.
TIMEOUT = int(DEADLINE)
SEND = "HTTP error: error sending request for url ({url}{path})"
BODY = "HTTP error: request or response body error for url ({url}{path})"
GET_SET = '{"data":{"value":"v"}}'
FLOODED = "/kv/rest/v1/sets/flood"


@pytest.mark.parametrize("kind", list(FLOODS))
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
    assert flood.flood_goaways == {1: ErrorCodes.ENHANCE_YOUR_CALM}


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
