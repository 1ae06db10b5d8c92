"""No Python object outlives its operation: ten thousand operations of every outcome leave the live instances of
the module's classes, its exceptions, asyncio futures and the references to shared objects where they were."""

import asyncio
import gc
import sys
import textwrap
import time
import weakref
from collections import Counter

import pytest

from helpers import CHAINS_BODY, sdk_for
from support import unused_port
from support.process import server_process
from trelvane_sdk import _core
from trelvane_sdk._core import ApiError, ConnectionError, DecodeError, HttpError, ListChainsResponse, \
    ShowEndpointResponse, TimeoutError

OPS = 10_000
WAVE = 500  # operations in flight at once
BLOCKS_BOUND = 2_000  # allocator blocks the run may leave behind: caches, not one per operation

SERVER = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    from support import RecordingServer
    s = RecordingServer()
    s.record = lambda rec: None
    s.start()
    s._listener.listen(4096)
    s.reply(200, sys.argv[2])
    s.route("GET", "/v0/endpoints/ok", 200, '{"error":"none"}')
    s.route("GET", "/v0/endpoints/missing", 404, "missing")
    s.route("GET", "/v0/endpoints/bad", 200, "[1")
    s.route("GET", "/v0/endpoints/reset", fault="reset")
    s.route("GET", "/v0/endpoints/stall", fault="stall")
    print(s.port, flush=True)
    sys.stdin.read()
    s.stop()
""")


@pytest.fixture(scope="module")
def leak_url():
    """A server in its own process, so that its threads and records stay out of the counts."""
    with server_process(SERVER, CHAINS_BODY) as url:
        yield url


class Run:
    """Clients for every outcome, and the argument strings (fresh objects, not interned) whose references are
    counted."""

    def __init__(self, url):
        self.ok = sdk_for(url, timeout_secs=10).admin
        self.short = sdk_for(url, timeout_secs=1).admin
        self.zero = sdk_for(url, timeout_secs=0).admin
        self.refused = sdk_for(f"http://127.0.0.1:{unused_port()}").admin
        self.ids = {name: "".join(name) for name in ("ok", "missing", "bad", "reset", "stall")}

    def start(self, kind):
        """Starts one operation of `kind`; returns its future and the outcome type expected."""
        if kind == "chains":
            return self.ok.list_chains(), ListChainsResponse
        if kind == "show":
            return self.ok.show_endpoint(self.ids["ok"]), ShowEndpointResponse
        if kind == "api":
            return self.ok.show_endpoint(self.ids["missing"]), ApiError
        if kind == "decode":
            return self.ok.show_endpoint(self.ids["bad"]), DecodeError
        if kind == "http":
            return self.ok.show_endpoint(self.ids["reset"]), HttpError
        if kind == "connection":
            return self.refused.show_endpoint(self.ids["ok"]), ConnectionError
        if kind == "timeout-at-once":
            return self.zero.show_endpoint(self.ids["ok"]), TimeoutError
        if kind == "timeout":
            return self.short.show_endpoint(self.ids["stall"]), TimeoutError
        if kind == "cancelled":
            fut = self.ok.show_endpoint(self.ids["stall"])
            asyncio.get_running_loop().call_later(0.01, fut.cancel)
            return fut, asyncio.CancelledError
        raise AssertionError(kind)


# "timeout" costs a second: it runs in the first wave only.
MIX = ["chains"] * 2 + ["show"] * 2 + ["api", "decode", "http", "connection", "timeout-at-once", "cancelled"]


async def wave(run, kinds):
    """Runs `kinds` at once; returns the count of each outcome type, checking each against its kind."""
    started = [run.start(k) for k in kinds]
    outcomes = await asyncio.gather(*(f for f, _ in started), return_exceptions=True)
    seen = Counter()
    for (fut, expected), out in zip(started, outcomes):
        assert type(out) is expected, (expected, out)
        seen[expected.__name__] += 1
    return seen


async def operations(run, total):
    seen = await wave(run, ["timeout"] * 20 + [MIX[i % len(MIX)] for i in range(WAVE - 20)])
    done = WAVE
    while done < total:
        n = min(WAVE, total - done)
        seen += await wave(run, [MIX[(done + i) % len(MIX)] for i in range(n)])
        done += n
    return seen


def module_types():
    return [t for t in (getattr(_core, n) for n in _core.__all__) if isinstance(t, type)]


def snapshot(run):
    """Counts of everything that must come back to where it was."""
    gc.collect()
    live = Counter(type(o).__name__ for o in gc.get_objects()
                   if isinstance(o, (asyncio.Future, _core.TrelvaneError)))
    return {
        # every instance of a heap type holds a reference to its type
        "type refs": {t.__name__: sys.getrefcount(t) for t in module_types()},
        "live futures and exceptions": live,
        "loop refs": sys.getrefcount(asyncio.get_running_loop()),
        "argument refs": {k: sys.getrefcount(v) for k, v in run.ids.items()},
        "client refs": [sys.getrefcount(c) for c in (run.ok, run.short, run.zero, run.refused)],
    }


async def test_ten_thousand_operations_leave_no_object_behind(leak_url):
    run = Run(leak_url)
    await operations(run, 2 * WAVE)  # warm-up: caches, pools, the runtime
    await asyncio.sleep(0)
    before, blocks = snapshot(run), sys.getallocatedblocks()

    seen = await operations(run, OPS)
    await asyncio.sleep(0)  # the loop lets go of the last completed futures

    assert sum(seen.values()) == OPS
    assert set(seen) == {"ListChainsResponse", "ShowEndpointResponse", "ApiError", "DecodeError", "HttpError",
                         "ConnectionError", "TimeoutError", "CancelledError"}
    assert snapshot(run) == before
    assert sys.getallocatedblocks() - blocks < BLOCKS_BOUND


def test_loop_closed_with_outcomes_waiting_is_freed(leak_url):
    """Outcomes handed to a loop that stops and is closed before setting them go with the loop."""
    client = sdk_for(leak_url).admin
    refs = []
    for _ in range(5):
        loop = asyncio.new_event_loop()

        async def burst():
            futs = [client.show_endpoint("ok") for _ in range(100)]
            await asyncio.wait(futs, return_when=asyncio.FIRST_COMPLETED)
            return futs

        futs = loop.run_until_complete(burst())
        time.sleep(0.5)  # the other replies arrive; their outcomes wait for the stopped loop
        loop.close()
        assert sum(not f.done() for f in futs) > 0
        refs += [weakref.ref(loop), weakref.ref(futs[-1])]
        del loop, futs
    gc.collect()
    assert [r() for r in refs] == [None] * len(refs)
