"""HTTP/1.1 kept-alive connections: the next exchange on an idle connection of the pool, whatever it waits for first
(to read its answer, or to write a body larger than the socket buffers), is carried through on it; an idle
connection the server closed is left for a new one."""

import asyncio

import pytest

from helpers import CHAINS_BODY, DEADLINE, SERVERS, held_until, sdk_for

LARGE = 16_000_000  # more than the socket buffers of both ends hold: the client waits to write part of it

TRANSPORTS = {name: SERVERS[name] for name in ("http", "https-http1")}


@pytest.fixture(params=sorted(TRANSPORTS))
def h1_server(request, trusted_ca):
    with TRANSPORTS[request.param]() as s:
        yield request.param, s


async def gets(admin, n):
    return [len((await admin.list_chains()).data) for _ in range(n)]


async def large_post_between_gets(admin):
    return [len((await admin.list_chains()).data), await admin.create_tag("big", label="x" * LARGE),
            len((await admin.list_chains()).data)]


async def get_after_close_while_idle(admin):
    first = len((await admin.list_chains()).data)
    await asyncio.sleep(0.2)  # the server's close reaches the idle connection
    return [first, len((await admin.list_chains()).data)]


async def bursts(admin, n):
    out = []
    for _ in range(2):
        out.append([len(r.data) for r in await asyncio.gather(*(admin.list_chains() for _ in range(n)))])
    return out


# shape: (calls, their results, connections the server saw for them, reply of /v0/chains)
SHAPES = {
    "gets-one-after-another": (lambda a: gets(a, 5), [2] * 5, 1, {}),
    "large-post-between-gets": (large_post_between_gets, [2, None, 2], 1, {}),
    "closed-while-idle": (get_after_close_while_idle, [2, 2], 2, {"close": True, "close_header": False}),
    "burst-again-on-its-connections": (lambda a: bursts(a, 20), [[2] * 20, [2] * 20], 20, "held"),
}


@pytest.mark.parametrize("shape", list(SHAPES))
async def test_next_exchange_on_a_kept_alive_connection(h1_server, shape):
    kind, server = h1_server
    calls, results, connections, reply = SHAPES[shape]
    if reply == "held":
        reply = {"hold": held_until(server, 20)}  # the first burst's requests overlap: 20 connections
    server.route("GET", "/v0/chains", 200, CHAINS_BODY, **reply)
    server.route("POST", "/v0/endpoints/big/tags", 201, "")
    admin = sdk_for(server.url, timeout_secs=int(DEADLINE)).admin

    assert await calls(admin) == results

    # over TLS the first connection is the ALPN probe, closed once it chose HTTP/1.1
    probe = 1 if kind == "https-http1" else 0
    assert server.connections == connections + probe
    assert sorted({r.conn for r in server.requests}) == list(range(1 + probe, connections + probe + 1))
    big = [r for r in server.requests if r.method == "POST"]
    assert [len(r.body) > LARGE for r in big] == ([True] if shape == "large-post-between-gets" else [])
