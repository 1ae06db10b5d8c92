"""Event loops in several threads closed, or left behind by their ending threads, with thousands of operations in
flight, small and large answers over HTTP/1.1 and HTTP/2, their SDK objects dropped meanwhile; round after
round, then the process exits with a burst still in flight. The child process must end cleanly: no heap
fault, no sanitizer report, nothing on standard error but the outcomes posted to closed loops."""

import json
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from support import TlsH2Server
from support.process import server_process

OPS = int(os.environ.get("TRV_CHURN_OPS", "36000"))  # scaled down for the sanitizer build
LOOPS = 3
PER_LOOP = 1000  # operations a loop starts in each round: LOOPS * PER_LOOP in flight when they close
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
ITEMS = 1400  # about 330 KB per body: decoded on a blocking-pool thread while it arrives

BIG_BODY = json.dumps(
    {"data": [{"id": f"e-{i:05d}", "name": f"n{i:08x}", "label": None, "status": "active", "chain": "ethereum",
               "network": "mainnet", "is_dedicated": False, "is_flat_rate": i % 2 == 0,
               "http_url": f"https://n{i:08x}.rpc.test/x", "wss_url": None, "tags": []} for i in range(ITEMS)],
     "pagination": {"total": ITEMS, "limit": ITEMS, "offset": 0}}, separators=(",", ":"))
WEBHOOKS_BODY = ('{"data":[{"id":"w1","name":"n","status":"active","network":"eth-mainnet","created_at":"t",'
                 '"destination_attributes":{"url":"https://h.example/in"}}],'
                 '"pageInfo":{"limit":5,"offset":0,"total":1}}')

SERVER = textwrap.dedent("""
    big, webhooks = open(sys.argv[2]).read(), open(sys.argv[3]).read()
    s.route("GET", "/v0/endpoints/ok", 200, '{"error":"none"}')
    s.route("GET", "/v0/endpoints/slow", 200, '{"error":"none"}', delay=0.1)
    s.route("GET", "/v0/endpoints/e404", 404, big)
    s.route("GET", "/v0/endpoints/bad", 200, "{oops")
    s.route("GET", "/v0/endpoints/reset", fault="reset")
    s.route("GET", "/v0/endpoints", 200, big)
    s.route("GET", "/webhooks/rest/v1/webhooks", 200, webhooks)
    s.route("POST", "/kv/rest/v1/sets", 201)
""")

# The child: LOOPS threads per round, each with its own loop and SDK objects. A round's loop runs a random
# while, cancels some futures, lets its SDKs go and then is closed, or (every third round) stays open as its
# thread ends. Outcomes that reach a running loop are checked there.
CHILD = textwrap.dedent("""
    import asyncio, os, random, sys, threading, time
    from types import SimpleNamespace
    sys.path.insert(0, sys.argv[1])
    from helpers import sdk_for
    from trelvane_sdk._core import ApiError, DecodeError, GetEndpointsResponse, HttpError, \\
        ListWebhooksResponse, ShowEndpointResponse
    h1, h2, rounds, per_loop, loops, items = sys.argv[2], sys.argv[3], *map(int, sys.argv[4:])

    shared = SimpleNamespace(h1=sdk_for(h1, timeout_secs=60, pool=64), h2=sdk_for(h2, timeout_secs=60))

    def big(r):
        return type(r) is GetEndpointsResponse and len(r.data) == items and r.data[-1].id == f"e-{items - 1:05d}"

    def webhooks(r):
        return type(r) is ListWebhooksResponse and r.data[0].id == "w1"

    # (weight, start(sdks), check(result or exception)). sdks: the shared SDKs over HTTP/1.1 and HTTP/2, whose
    # connections serve the next rounds, and the round's own ones, dropped with their calls in flight. Most calls
    # go over HTTP/2, where thousands in flight share a few connections.
    KINDS = [
        (2, lambda s: s.h1.admin.show_endpoint("ok"), lambda r: type(r) is ShowEndpointResponse),
        (4, lambda s: s.h1.admin.show_endpoint("slow"), lambda r: type(r) is ShowEndpointResponse),
        (3, lambda s: s.h1.admin.get_endpoints(limit=items), big),
        (1, lambda s: s.h1.admin.show_endpoint("e404"), lambda r: type(r) is ApiError and r.status == 404),
        (1, lambda s: s.h1.admin.show_endpoint("bad"), lambda r: type(r) is DecodeError),
        (1, lambda s: s.h1.admin.show_endpoint("reset"), lambda r: type(r) is HttpError),
        (1, lambda s: s.h1.webhooks.list_webhooks(limit=5), webhooks),
        (1, lambda s: s.h1.kvstore.create_set("k", "v" * 300), lambda r: r is None),
        (1, lambda s: s.own_h1.admin.show_endpoint("slow"), lambda r: type(r) is ShowEndpointResponse),
        (1, lambda s: s.own_h1.admin.get_endpoints(limit=items), big),
        (25, lambda s: s.own_h2.admin.show_endpoint("ok"), lambda r: type(r) is ShowEndpointResponse),
        (6, lambda s: s.own_h2.webhooks.list_webhooks(limit=5), webhooks),
        (1, lambda s: s.own_h2.admin.get_endpoints(limit=items), big),
        (36, lambda s: s.h2.admin.show_endpoint("ok"), lambda r: type(r) is ShowEndpointResponse),
        (8, lambda s: s.h2.webhooks.list_webhooks(limit=5), webhooks),
        (1, lambda s: s.h2.admin.get_endpoints(limit=items), big),
        (2, lambda s: s.h2.admin.show_endpoint("e404"), lambda r: type(r) is ApiError and r.status == 404),
        (2, lambda s: s.h2.kvstore.create_set("k", "v" * 300), lambda r: r is None),
    ]
    WEIGHTS = [k[0] for k in KINDS]
    OVER_H2 = {i for i, k in enumerate(KINDS) if {"h2", "own_h2"} & set(k[1].__code__.co_names)}
    def quiet(loop, ctx):  # outcomes set just before their loop stopped, whose done-callbacks never ran
        if ctx["message"] != "Future exception was never retrieved":
            loop.default_exception_handler(ctx)

    lock = threading.Lock()
    tally = {"checked": 0, "cancelled": 0, "problems": []}

    def one_loop(seed, close):
        rng = random.Random(seed)
        loop = asyncio.new_event_loop()
        loop.set_exception_handler(quiet)
        sdks = SimpleNamespace(h1=shared.h1, h2=shared.h2, own_h1=sdk_for(h1, timeout_secs=60),
                               own_h2=sdk_for(h2, timeout_secs=60))
        seen = {"checked": 0, "problems": []}

        def check(fut, kind):
            if fut.cancelled():
                return
            exc = fut.exception()
            out = exc if exc is not None else fut.result()
            seen["checked"] += 1
            # The HTTP/2 test server drops its connection when a stream it cannot follow is reset under it.
            if type(out) is HttpError and kind in OVER_H2:
                return
            if not KINDS[kind][2](out):
                seen["problems"].append(repr(out)[:200])

        async def main():
            futs = []
            for _ in range(per_loop):
                kind = rng.choices(range(len(KINDS)), WEIGHTS)[0]
                fut = KINDS[kind][1](sdks)
                fut.add_done_callback(lambda f, k=kind: check(f, k))
                futs.append(fut)
            # at least one outcome is checked on its running loop, however slowly the answers come
            await asyncio.wait(futs, return_when=asyncio.FIRST_COMPLETED)
            await asyncio.sleep(rng.uniform(0, 0.3))
            victims = rng.sample(futs, per_loop // 20)
            for f in victims:
                f.cancel()
            await asyncio.sleep(0)
            return sum(f.cancelled() for f in victims)

        cancelled = loop.run_until_complete(main())
        del sdks  # the round's own SDKs go with their calls in flight
        if close:
            loop.close()
        with lock:
            tally["checked"] += seen["checked"]
            tally["cancelled"] += cancelled
            tally["problems"] += seen["problems"]

    def settle():  # a round starts once the connections of the one before stop closing
        low, still = len(os.listdir("/proc/self/fd")), 0
        while still < 10:
            time.sleep(0.05)
            now = len(os.listdir("/proc/self/fd"))
            low, still = (now, 0) if now < low else (low, still + 1)

    for r in range(rounds):
        settle()
        threads = [threading.Thread(target=one_loop, args=(r * loops + n, r % 3 != 2)) for n in range(loops)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    async def after():  # every later call still completes
        out = await asyncio.gather(*(shared.h1.admin.show_endpoint("ok") for _ in range(50)),
                                   shared.h1.admin.get_endpoints(limit=items))
        return all(type(r) is ShowEndpointResponse for r in out[:-1]) and big(out[-1])

    ok_after = asyncio.run(after())
    print("checked", tally["checked"] > 0, "cancelled", tally["cancelled"] > 0, "problems", tally["problems"][:5],
          "after", ok_after, flush=True)

    # The process exits with a burst in flight on a loop in another thread.
    started = threading.Event()
    def burst():
        async def main():
            asyncio.get_running_loop().set_exception_handler(quiet)
            futs = [shared.h1.admin.get_endpoints(limit=items) if i % 4 == 0 else shared.h2.admin.show_endpoint("ok")
                    for i in range(per_loop)]
            started.set()
            await asyncio.sleep(0.05)
        asyncio.run(main())
    threading.Thread(target=burst).start()
    started.wait()
""")


def posting_reports(stderr):
    """How many outcomes found their loop closed, per `stderr`; anything else in it fails the test. Reports
    written by several threads at once may interleave, line by line, and one that the process's exit overtakes
    stops short; those beyond what may wait to be printed are counted in a line of their own."""
    lines = stderr.splitlines()
    start, closed = "Traceback (most recent call last):", "RuntimeError: Event loop is closed"
    counted = [re.fullmatch(r"trelvane_sdk: (\d+) more errors not printed", line) for line in lines]
    assert [line for line, n in zip(lines, counted)
            if line not in (start, closed) and not line.startswith("  ") and not n] == [], stderr[:4000]
    return lines.count(closed) + sum(int(n[1]) for n in counted if n)


@pytest.fixture(scope="module")
def bodies(tmp_path_factory):
    d = tmp_path_factory.mktemp("churn")
    (d / "big.json").write_text(BIG_BODY)
    (d / "webhooks.json").write_text(WEBHOOKS_BODY)
    return str(d / "big.json"), str(d / "webhooks.json")


@pytest.fixture
def h1_url(bodies):
    with server_process(SERVER, *bodies) as url:
        yield url


@pytest.fixture
def h2_server(server_factory, trusted_ca):
    s = server_factory(TlsH2Server)
    s.route("GET", "/v0/endpoints/ok", 200, '{"error":"none"}')
    s.route("GET", "/v0/endpoints", 200, BIG_BODY)
    s.route("GET", "/webhooks/rest/v1/webhooks", 200, WEBHOOKS_BODY)
    s.route("GET", "/v0/endpoints/e404", 404, BIG_BODY)
    s.route("POST", "/kv/rest/v1/sets", 201)
    return s


def test_loops_closed_under_thousands_of_operations(h1_url, h2_server):
    rounds = max(2, OPS // (LOOPS * PER_LOOP))
    env = dict(os.environ)
    if SANITIZED:
        env["PYTHONMALLOC"] = "malloc_debug"  # the interpreter's checks as well, over ASan's malloc
    else:
        # The interpreter's allocator checks (among them: the lock is held) and freed memory overwritten.
        env["PYTHONMALLOC"] = "pymalloc_debug"
        env["GLIBC_TUNABLES"] = "glibc.malloc.perturb=165"
    tests = str(Path(__file__).resolve().parent)
    proc = subprocess.run([sys.executable, "-c", CHILD, tests, h1_url, h2_server.url, str(rounds), str(PER_LOOP),
                           str(LOOPS), str(ITEMS)], capture_output=True, text=True, env=env, timeout=900)
    assert proc.returncode == 0, (proc.returncode, proc.stdout, proc.stderr[-4000:])
    assert proc.stdout == "checked True cancelled True problems [] after True\n", proc.stderr[-4000:]
    assert posting_reports(proc.stderr) > 0


EXIT_IN_HANDSHAKES = textwrap.dedent("""
    import asyncio, sys
    sys.path.insert(0, sys.argv[1])
    from helpers import sdk_for
    async def main():
        # every SDK opens a connection of its own: TLS handshakes run on the reactor as the process exits
        futs = [sdk_for(sys.argv[2]).admin.show_endpoint("ok") for _ in range(int(sys.argv[3]))]
        await asyncio.sleep(float(sys.argv[4]))
    asyncio.run(main())
""")


def test_exit_during_tls_handshakes(h2_server):
    tests = str(Path(__file__).resolve().parent)
    for n in range(12):
        proc = subprocess.run([sys.executable, "-c", EXIT_IN_HANDSHAKES, tests, h2_server.url, "300",
                               str(0.01 * (n % 4))], capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, (n, proc.returncode, proc.stderr[-4000:])
        posting_reports(proc.stderr)
