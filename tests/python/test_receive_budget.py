"""Each SDK object's receive budget: a large body whose server went silent (or crawls) holds up no body of another
SDK object, nor a turn of its own object's, results waiting for a loop that does not run hold up no other loop, and
many large bodies arriving at once past the budget all arrive whole."""

import asyncio
import concurrent.futures
import functools
import threading
import time
from dataclasses import dataclass, field

import pytest

from helpers import SLOW, sdk_for
from support import RecordingServer, TlsH2Server

STALLED_TIMEOUT = 60  # seconds; only the cancel at the end of a test ends these calls
HEALTHY_TIMEOUT = 20  # well below the stalled calls' own: a healthy call waiting for them fails with TimeoutError
HEALTHY_CALLS = 5
MB = 1_000_000


def set_body(value: str) -> str:
    return '{"data":{"value":"%s"}}' % value


def value_of(key: str, size: int) -> str:
    """A value of `size` characters that names its key, so that no body can pass for another."""
    return key + ":" + "v" * (size - 2 * len(key) - 2) + ":" + key


def serve_values(server, keys, size: int, **reply) -> dict[str, str]:
    """Routes a GET of each key's set on `server` to a value of `size` naming it; returns the values by key."""
    values = {key: value_of(key, size) for key in keys}
    for key, value in values.items():
        server.route("GET", f"/kv/rest/v1/sets/{key}", 200, set_body(value), **reply)
    return values


@dataclass
class Stalled:
    """Large answers of one server that stop before their end: `count` calls on SDK object A."""
    id: str
    count: int
    reply: dict
    http2: bool = False
    server: dict = field(default_factory=dict)


PREFIX = '{"data":{"value":"' + "x" * 26  # 22 bytes of it arrive: a stalled reply sends half its body


STALLED = [
    # a head declaring 13 MB, 22 bytes of body, then silence
    Stalled("h1-declared-13MB", 1, dict(body=PREFIX, headers=[("Content-Length", "13000000")], fault="stall_body")),
    # a stream declaring 10^15 bytes, 22 bytes of body, then silence
    Stalled("h2-declared-huge", 1, dict(body=PREFIX, headers=[("Content-Length", str(10**15))], fault="stall_body"),
            http2=True),
    # half of each 4 MB body arrives (6 MB held in all), then silence
    Stalled("three-4MB-half-sent", 3, dict(body_size=4 * MB, fault="stall_body")),
    # half of each 300 KB body arrives, then silence
    Stalled("forty-300KB-half-sent", 40, dict(body_size=300_000, fault="stall_body")),
    # a whole 13 MB body sent at about 1.3 MB/s
    Stalled("13MB-trickle", 1, dict(body=set_body("t" * (13 * MB - 22)), piece=64 << 10, pace=0.05)),
]


@pytest.mark.parametrize("kind", STALLED, ids=[s.id for s in STALLED])
async def test_a_stalled_large_body_holds_up_no_other_sdk_object(kind, server_factory, trusted_ca):
    slow = server_factory(TlsH2Server, **kind.server) if kind.http2 else server_factory(RecordingServer)
    slow.reply(200, **kind.reply)
    healthy = server_factory(RecordingServer)
    values = serve_values(healthy, (f"b{i}" for i in range(HEALTHY_CALLS)), 2 * MB)

    a = sdk_for(slow.url, timeout_secs=STALLED_TIMEOUT).kvstore
    b = sdk_for(healthy.url, timeout_secs=HEALTHY_TIMEOUT).kvstore
    stalled = [asyncio.ensure_future(a.get_set(f"a{i}")) for i in range(kind.count)]
    try:
        await asyncio.to_thread(slow.wait_for_requests, kind.count, 30)
        await asyncio.sleep(0.5)  # the stalled bodies' first bytes arrive meanwhile
        got = await asyncio.gather(*(b.get_set(key) for key in values))
        assert [r.value for r in got] == list(values.values())
        assert [f.done() for f in stalled] == [False] * kind.count
        assert sorted(r.target for r in healthy.requests) == [f"/kv/rest/v1/sets/{key}" for key in values]
    finally:
        for f in stalled:
            f.cancel()
        await asyncio.gather(*stalled, return_exceptions=True)


# How the healthy answers give their length: declared, or not at all (chunked, or ended by the connection's close).
HEALTHY_FRAMINGS = ["length", "chunked", "close"]


@pytest.mark.timed
@pytest.mark.parametrize("framing", HEALTHY_FRAMINGS)
async def test_bodies_of_any_length_wait_behind_no_stalled_bodies(framing, server_factory):
    """SDK object A's 80 answers declare 10 MB, send 1 MB and stall, far past A's budget; SDK object B's 1 MB
    answers then arrive, with or without a declared length. B's calls succeed well within their short time-out:
    B's budget is its own."""
    stalled = 80
    slow = server_factory(RecordingServer)
    slow.reply(200, body_size=2 * MB, headers=[("Content-Length", "10000000")], fault="stall_body")
    healthy = server_factory(RecordingServer)
    values = serve_values(healthy, (f"b{i}" for i in range(HEALTHY_CALLS)), MB, framing=framing)

    a = sdk_for(slow.url, timeout_secs=STALLED_TIMEOUT).kvstore
    b = sdk_for(healthy.url, timeout_secs=3).kvstore
    held = [asyncio.ensure_future(a.get_set(f"a{i}")) for i in range(stalled)]
    try:
        await asyncio.to_thread(slow.wait_for_requests, stalled, 30)
        await asyncio.sleep(0.5)  # the stalled bodies' first megabyte arrives meanwhile
        got = await asyncio.gather(*(b.get_set(key) for key in values))
        assert [r.value for r in got] == list(values.values())
        assert [f.done() for f in held] == [False] * stalled
    finally:
        for f in held:
            f.cancel()
        await asyncio.gather(*held, return_exceptions=True)


# transport, how each body gives its length, and whether an HTTP/2 server sends every body at once
MANY = {
    "http1": ("http1", "length"),
    "http1-chunked": ("http1", "chunked"),
    "http1-close": ("http1", "close"),
    "h2": ("h2", "length"),
    "h2-no-length": ("h2", "close"),
    "h2-interleaved": ("h2-interleaved", "length"),
}


@pytest.mark.parametrize("shape", MANY, ids=list(MANY))
async def test_many_large_bodies_past_the_budget_all_arrive_whole(shape, server_factory, trusted_ca):
    """64 bodies of 1 MB at once: their first transport windows alone pass the budget, so all but the bodies let
    through are paused; every one must still complete, whether it declares its length or not (`h2-interleaved` keeps
    every stream in progress at once)."""
    transport, framing = MANY[shape]
    if transport == "http1":
        server = server_factory(RecordingServer)
    else:
        server = server_factory(TlsH2Server, interleave=transport == "h2-interleaved")
    values = serve_values(server, (f"k{i:02d}" for i in range(64)), MB, framing=framing)
    kv = sdk_for(server.url, timeout_secs=STALLED_TIMEOUT).kvstore
    got = await asyncio.gather(*(kv.get_set(key) for key in values))
    assert [r.value for r in got] == list(values.values())
    assert sorted(r.target for r in server.requests) == [f"/kv/rest/v1/sets/{key}" for key in values]


@pytest.mark.parametrize("transport", ["http1", "h2"])
async def test_results_waiting_for_a_loop_that_does_not_run_hold_up_no_other_loop(transport, server_factory,
                                                                                  trusted_ca):
    """SDK object A's loop blocks while 12 large answers of its own arrive: their results wait for it, holding more
    than the budget, and B's large bodies on another loop still all arrive whole. A gets every result once its loop
    runs again."""
    a_server = server_factory(RecordingServer) if transport == "http1" else server_factory(TlsH2Server)
    a_values = serve_values(a_server, (f"a{i:02d}" for i in range(12)), MB)
    healthy = server_factory(RecordingServer)
    b_values = serve_values(healthy, (f"b{i}" for i in range(HEALTHY_CALLS)), 2 * MB)

    release = threading.Event()

    async def blocked_loop():
        a = sdk_for(a_server.url, timeout_secs=STALLED_TIMEOUT).kvstore
        calls = [asyncio.ensure_future(a.get_set(key)) for key in a_values]
        await asyncio.sleep(0)  # the calls start
        release.wait()  # blocks this loop: its results can only wait for it
        return [r.value for r in await asyncio.gather(*calls)]

    a_thread = concurrent.futures.ThreadPoolExecutor(1)
    a_results = a_thread.submit(asyncio.run, blocked_loop())
    try:
        await asyncio.to_thread(a_server.wait_for_requests, len(a_values), 30)
        await asyncio.sleep(1.0)  # A's answers arrive and are decoded meanwhile
        b = sdk_for(healthy.url, timeout_secs=HEALTHY_TIMEOUT).kvstore
        got = await asyncio.gather(*(b.get_set(key) for key in b_values))
        assert [r.value for r in got] == list(b_values.values())
        assert not a_results.done()
    finally:
        release.set()
        a_thread.shutdown()
    assert a_results.result() == list(a_values.values())


# Bodies of SDK object A whose servers send 1 MB and then nothing (or crawl), far past the budget in all.
SILENT = {
    # no declared length: the body's end would be the connection's close
    "no-length": dict(body_size=2 * MB, framing="close", fault="stall_body"),
    # a declared length the server never reaches
    "length-never-reached": dict(body_size=2 * MB, headers=[("Content-Length", str(10**9))], fault="stall_body"),
    # a whole body of no declared length, sent at ~1.6 MB/s (a quarter of that under the sanitizers, whose B is slower)
    "trickle": dict(body=set_body("t" * (4 * MB)), framing="close", piece=16 << 10, pace=0.01 * SLOW),
}
# The healthy ~2 MB bodies: transport and how each gives its length.
OTHER = {
    "h1-length": (False, "length"),
    "h1-chunked": (False, "chunked"),
    "h1-close": (False, "close"),
    "h2-length": (True, "length"),
    "h2-no-length": (True, "close"),
}
# Whose the healthy bodies are: another SDK object's (B), or A's own (same origin, HTTP/1.1).
SILENT_BESIDE = [(other, False) for other in OTHER] + [(other, True) for other in OTHER if not OTHER[other][0]]


@pytest.mark.timed
@pytest.mark.parametrize("other, same", SILENT_BESIDE,
                         ids=[f"{other}-{'same' if same else 'another'}-object" for other, same in SILENT_BESIDE])
@pytest.mark.parametrize("silent", SILENT, ids=list(SILENT))
async def test_silent_bodies_hold_up_no_turn(silent, other, same, server_factory, trusted_ca):
    """A's 100 bodies hold far more than a budget and then go silent (or crawl). The healthy bodies, of another SDK
    object or of A itself (past its budget then, going on by turns), each end within their short time-out, one
    after another: a silent body holds no turn, a crawling one only the bytes it has; A's calls are still open."""
    count = 100
    slow = server_factory(RecordingServer)
    slow.reply(200, **SILENT[silent])
    http2, framing = OTHER[other]
    healthy = slow if same else server_factory(TlsH2Server) if http2 else server_factory(RecordingServer)
    values = serve_values(healthy, (f"b{i}" for i in range(HEALTHY_CALLS)), 2 * MB, framing=framing)

    a = sdk_for(slow.url, timeout_secs=STALLED_TIMEOUT).kvstore
    b = a if same else sdk_for(healthy.url, timeout_secs=3).kvstore
    held = [asyncio.ensure_future(a.get_set(f"a{i}")) for i in range(count)]
    try:
        await asyncio.to_thread(slow.wait_for_requests, count, 30)
        await asyncio.sleep(1.0)  # A's first megabytes arrive and its servers go quiet meanwhile
        # A's own calls have A's long time-out: each is given about as long as B's own.
        got = [await asyncio.wait_for(b.get_set(key), 5) for key in values]
        assert [r.value for r in got] == list(values.values())
        assert [f.done() for f in held] == [False] * count
        b_targets = [f"/kv/rest/v1/sets/{key}" for key in values]
        assert sorted(r.target for r in healthy.requests if r.target in b_targets) == b_targets
    finally:
        for f in held:
            f.cancel()
        await asyncio.gather(*held, return_exceptions=True)


# Large bodies beside a fresh body: each shape's replies, one per body, alternating. Paced bodies run far longer
# than a test (their calls are cancelled at its end).
@functools.cache
def long_body() -> bytes:
    return b"x" * (40 * MB)


def paced(piece: int, pace: float, framing: str) -> dict:
    return dict(body=long_body(), piece=piece, pace=pace, framing=framing)


BESIDE = {
    # 1 KB every 2 ms to 8 KB every 5 ms
    "trickles": (12, [paced(1 << 10, 0.002, "length"), paced(8 << 10, 0.005, "chunked")]),
    # 32-128 KB every 20-80 ms
    "bursts": (16, [paced(32 << 10, 0.02, "chunked"), paced(128 << 10, 0.08, "close"),
                    paced(64 << 10, 0.05, "length")]),
    # 1 MB, then nothing: no length, or a length never reached
    "silent": (12, [dict(body_size=2 * MB, framing="close", fault="stall_body"),
                    dict(body_size=2 * MB, headers=[("Content-Length", str(10**9))], fault="stall_body")]),
}
# The fresh bodies' transport and how they give their length (over HTTP/2 no length ends with the stream).
FRESH = [("http1", "length"), ("http1", "chunked"), ("http1", "close"), ("h2", "length"), ("h2", "close")]
FRESH_SIZES = (MB, 20 * MB)
FRESH_TIMEOUT = 60


def route_beside(server, prefix: str, shape: str) -> list[str]:
    """Routes the keys of `shape`'s bodies on `server`; returns them."""
    count, replies = BESIDE[shape]
    keys = [f"{prefix}{i:02d}" for i in range(count)]
    for i, key in enumerate(keys):
        server.route("GET", f"/kv/rest/v1/sets/{key}", 200, **replies[i % len(replies)])
    return keys


def route_fresh(server, framing: str) -> dict[str, str]:
    values = {}
    for size in FRESH_SIZES:
        values.update(serve_values(server, [f"fresh{size}"], size, framing=framing))
    return values


async def fresh_calls(kv, values) -> float:
    """Seconds the fresh calls took, all at once; their values checked."""
    began = time.perf_counter()
    got = await asyncio.gather(*(kv.get_set(key) for key in values))
    assert [r.value for r in got] == list(values.values())
    return time.perf_counter() - began


async def beside_bodies(start_calls, server, fresh_kv, values) -> float:
    """Starts the calls `start_calls()` makes, waits until their bodies arrive, then times the fresh calls; the others
    are cancelled after. The server's count is read before they start: a call goes out as soon as it is made."""
    recorded = len(server.requests)
    held = [asyncio.ensure_future(c) for c in start_calls()]
    try:
        await asyncio.to_thread(server.wait_for_requests, recorded + len(held), 30)
        await asyncio.sleep(1.0)  # together past a budget of 8 MB by now
        took = await fresh_calls(fresh_kv, values)
        assert [f.done() for f in held] == [False] * len(held)
        return took
    finally:
        for f in held:
            f.cancel()
        await asyncio.gather(*held, return_exceptions=True)


def make_server(server_factory, transport):
    return server_factory(TlsH2Server) if transport == "h2" else server_factory(RecordingServer)


@pytest.mark.timed
@pytest.mark.parametrize("fresh", FRESH, ids=["-".join(f) for f in FRESH])
@pytest.mark.parametrize("shape", BESIDE, ids=list(BESIDE))
async def test_other_objects_bodies_never_slow_a_fresh_objects_body(shape, fresh, server_factory, trusted_ca):
    """Other SDK objects' bodies trickle, burst or go silent, each object's its own; a fresh object's 1 MB and 20 MB
    bodies (declared or not) then take about what they take alone. Each object has a budget of its own: with one
    shared, these shapes starve the fresh bodies for seconds, or until their time-out."""
    transport, framing = fresh
    fresh_server = make_server(server_factory, transport)
    values = route_fresh(fresh_server, framing)
    fresh_kv = sdk_for(fresh_server.url, timeout_secs=FRESH_TIMEOUT).kvstore
    alone = await fresh_calls(fresh_kv, values)

    server = make_server(server_factory, transport)
    keys = route_beside(server, "o", shape)
    others = [sdk_for(server.url, timeout_secs=STALLED_TIMEOUT).kvstore for _ in keys]
    took = await beside_bodies(lambda: [kv.get_set(key) for kv, key in zip(others, keys)], server,
                               sdk_for(fresh_server.url, timeout_secs=FRESH_TIMEOUT).kvstore, values)
    # The others' pieces cost CPU in this process's servers and in the client's reads; under the sanitizer on a
    # small machine that alone takes seconds from the fresh bodies. The plain build keeps 3 s.
    assert took <= 2 * alone + 3 * SLOW, (alone, took)


@pytest.mark.timed
@pytest.mark.parametrize("framing", HEALTHY_FRAMINGS)
@pytest.mark.parametrize("shape", BESIDE, ids=list(BESIDE))
async def test_a_fresh_body_takes_its_byte_share_of_its_objects_budget(shape, framing, server_factory):
    """The same shapes in the fresh bodies' own SDK object, far past its budget together: paused bodies take the
    bytes they have in hand in turn, so the fresh bodies, always ready, take at least their share and complete;
    silent bodies hold no turn, trickling ones only the little they have."""
    server = server_factory(RecordingServer)
    values = route_fresh(server, framing)
    keys = route_beside(server, "o", shape)
    kv = sdk_for(server.url, timeout_secs=FRESH_TIMEOUT).kvstore
    alone = await fresh_calls(kv, values)
    took = await beside_bodies(lambda: [kv.get_set(key) for key in keys], server, kv, values)
    assert took <= 2 * alone + 3, (alone, took)
