"""Idle connections: closed once idle for the idle close time with no call needed, never while a request runs on
their pool; without an idle limit every one is kept per host until then."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, DEADLINE, held_until
from support import TlsH2Server
from support.process import server_process

BOUND = 2 * DEADLINE  # seconds a child script may take; only a fault comes near it

# The client runs in a child process of its own: its sockets are counted there, and the idle close time is
# lowered through the runtime's test variable before its reactor starts.
CLIENT = """
    import asyncio, os, sys, time
    sys.path.insert(0, {tests!r})
    from helpers import DEADLINE, sdk_for, tcp_sockets as sockets
"""


def run_client(body, env=None):
    script = textwrap.dedent(CLIENT).format(tests=str(Path(__file__).resolve().parent)) + textwrap.dedent(body)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=BOUND,
                          env={**os.environ, **(env or {})})
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    return proc.stdout


@pytest.mark.timed
def test_idle_connections_close_without_a_call(server):
    """A burst leaves 20 idle connections; a slow request then outlasts the (lowered) idle close time on the same
    pool and still completes; once it is done, every connection closes within a few seconds, with no call."""
    server.route("GET", "/v0/chains", 200, CHAINS_BODY, hold=held_until(server, 20))  # the burst's requests overlap
    server.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', delay=4.5)
    out = run_client(f"""
        sdk = sdk_for({server.url!r}, timeout_secs=int(DEADLINE))
        async def main():
            base = sockets()
            await asyncio.gather(*(sdk.admin.list_chains() for _ in range(20)))
            print("held", sockets() - base)
            print("slow", (await sdk.admin.show_endpoint("slow")).error)
            deadline = time.monotonic() + DEADLINE
            while sockets() > base and time.monotonic() < deadline:
                await asyncio.sleep(0.1)
            print("left", sockets() - base)
        asyncio.run(main())
    """, env={"TRV_TEST_IDLE_CLOSE_MS": "3000"})  # far longer than the steps between the calls take
    assert out == "held 20\nslow slow\nleft 0\n"
    assert server.connections == 20


def test_closing_a_pool_leaves_the_sockets_of_other_pools_alone(server):
    """SDK A (idle limit 1) gets two connections at once and closes one as they go idle; SDK B (idle limit 0, its
    pool made already) then opens a connection, which gets that socket's number, and waits a second for its
    answer; meanwhile A is dropped and its pool closed. B's call still sees its answer."""
    server.route("GET", "/v0/chains", 200, CHAINS_BODY, delay=0.2)
    server.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', delay=1.0)
    out = run_client(f"""
        import gc
        sdks = {{"a": sdk_for({server.url!r}, timeout_secs=10, pool=1)}}
        b = sdk_for({server.url!r}, timeout_secs=10, pool=0)
        async def main():
            await b.admin.list_chains()
            a = sdks["a"].admin
            await asyncio.gather(a.list_chains(), a.list_chains())
            slow = asyncio.ensure_future(b.admin.show_endpoint("slow"))
            await asyncio.sleep(0.3)
            del a, sdks["a"]
            gc.collect()
            print((await asyncio.wait_for(slow, DEADLINE)).error)
        asyncio.run(main())
    """)
    assert out == "slow\n"


# The answers wait until the first burst's 600 requests are all at the server at once.
SERVER = textwrap.dedent("""
    import itertools, threading
    all_in, arrived = threading.Event(), itertools.count(1)
    s.record = lambda rec: next(arrived) >= 600 and all_in.set()
    s.reply(200, sys.argv[2], hold=all_in)
""")


@pytest.mark.parametrize("pool", [None, -1], ids=["unset", "negative"])
def test_without_an_idle_limit_every_connection_is_kept_per_host(pool):
    """One SDK sends 600 requests at once to each of two hosts: all 1,200 connections stay open, and a second
    round finds them all idle and opens none."""
    with server_process(SERVER, CHAINS_BODY) as a, server_process(SERVER, '{"data":{"value":"v"}}') as b:
        out = run_client(f"""
            from trelvane_sdk._core import AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, TrelvaneSdk
            sdk = TrelvaneSdk(SdkFullConfig("k", http=HttpConfig(timeout_secs=int(2 * DEADLINE),
                                                                 pool_max_idle_per_host={pool}),
                                            admin=AdminConfig({a!r} + "/v0/"), kvstore=KvStoreConfig({b!r} + "/kv/")))
            async def main():
                base = sockets()
                for _ in range(2):
                    calls = [sdk.admin.list_chains() for _ in range(600)] + [sdk.kvstore.get_set("k") for _ in range(600)]
                    done = await asyncio.gather(*calls)
                    print(len(done), sockets() - base)
            asyncio.run(main())
        """)
    assert out == "1200 1200\n1200 1200\n"


# idle close time (ms) per case: the kept connection's is short enough to wait for; with an idle limit of 0 it is an
# hour, so that only the limit can close the connection within the test
@pytest.mark.parametrize("pool,idle_close_ms", [
    pytest.param(None, 3000, id="kept-until-idle", marks=pytest.mark.timed),  # open after the burst: timed
    pytest.param(0, 3_600_000, id="idle-limit-0"),
])
def test_http2_connection_closes_once_idle(server_factory, trusted_ca, pool, idle_close_ms):
    """An HTTP/2 connection serves a burst on one socket; it stays open between calls and closes, with no call,
    once idle for the (lowered) idle close time; with an idle limit of 0 it closes as soon as its streams are
    done, long before the idle close time. Either way the next call opens a new one."""
    server = server_factory(TlsH2Server)
    server.reply(200, CHAINS_BODY)
    out = run_client(f"""
        sdk = sdk_for({server.url!r}, timeout_secs=int(DEADLINE), pool={pool!r})
        async def main():
            base = sockets()
            await asyncio.gather(*(sdk.admin.list_chains() for _ in range(20)))
            print("after the burst", sockets() - base)
            deadline = time.monotonic() + DEADLINE
            while sockets() > base and time.monotonic() < deadline:
                await asyncio.sleep(0.1)
            print("left", sockets() - base)
            await sdk.admin.list_chains()
        asyncio.run(main())
    """, env={"TRV_TEST_IDLE_CLOSE_MS": str(idle_close_ms)})
    after, left = out.splitlines()
    # kept: open right after the burst; with the limit 0 it may be closing or closed already
    assert after in (["after the burst 1"] if pool is None else ["after the burst 0", "after the burst 1"])
    assert left == "left 0"
    assert (server.connections, {r.version for r in server.requests}) == (2, {"HTTP/2"})


@pytest.mark.parametrize("calls", [8, 60])
def test_a_dropped_sdk_object_closes_its_connections_once_its_calls_end(server, calls):
    """An SDK object starts calls of about 1 MB each (past the receive budget when many: some are paused by it) and
    is dropped while they run: every call succeeds, and its connections close once they end, long before the idle
    close time."""
    server.route("GET", "/kv/rest/v1/sets/big", 200, '{"data":{"value":"' + "v" * 1_000_000 + '"}}')
    out = run_client(f"""
        async def main():
            base = sockets()
            sdk = sdk_for({server.url!r}, timeout_secs=int(DEADLINE))
            futs = [sdk.kvstore.get_set("big") for _ in range({calls})]
            del sdk
            got = await asyncio.gather(*futs)
            print("ok", sum(len(r.value) == 1_000_000 for r in got))
            deadline = time.monotonic() + DEADLINE / 2
            while sockets() > base and time.monotonic() < deadline:
                await asyncio.sleep(0.1)
            print("left", sockets() - base)
        asyncio.run(main())
    """)
    assert out == f"ok {calls}\nleft 0\n"
