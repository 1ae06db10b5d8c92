"""Per-origin state: an origin left with no connection and no waiting request holds no descriptor, however many
origins a client has reached; an idle connection the pool limit allows is kept and reused."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from helpers import SERVERS
from support import unused_port

BOUND = 180  # seconds a child script may take; only a fault comes near it
CALLS = 300  # each redirected to an origin of its own

# The client runs in a child process, so the descriptors counted are its own and none of the servers'.
CLIENT = """
    import asyncio, os, sys, time
    sys.path.insert(0, {tests!r})
    from helpers import sdk_for
    def fds():
        return len(os.listdir("/proc/self/fd"))
    async def settle(limit, bound=30):
        # descriptors once at or below `limit`, or when `bound` seconds have passed
        deadline = time.monotonic() + bound
        while fds() > limit and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        return fds()
"""


def run_client(body):
    script = textwrap.dedent(CLIENT).format(tests=str(Path(__file__).resolve().parent)) + textwrap.dedent(body)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=BOUND)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    return proc.stdout


TRANSPORTS = {name: SERVERS[name] for name in ("http", "https-h2", "https-http1")}


@pytest.fixture(params=sorted(TRANSPORTS))
def origin_server(request, trusted_ca):
    with TRANSPORTS[request.param]() as s:
        yield request.param, s


def refused_origin(scheme, port, i):
    """A loopback origin of its own for `i`, on a port where nothing listens."""
    return f"{scheme}://127.{(i >> 16) & 255}.{(i >> 8) & 255}.{(i & 255) or 1}:{port}"


@pytest.mark.parametrize("pool", [None, 0], ids=["default-pool", "no-idle"])
@pytest.mark.parametrize("targets", ["distinct", "one"], ids=["distinct-origins", "one-origin"])
def test_refused_origins_leave_no_descriptor(origin_server, pool, targets):
    """Every call is redirected to a refused origin (a new one per call, or always the same) and fails with
    ConnectionError; once they are done, the client holds no more descriptors than before them, but for at most
    one idle connection per call in flight to the redirecting origin."""
    kind, server = origin_server
    scheme, port = server.url.split(":")[0], unused_port()
    server.route("GET", "/v0/chains", 200, '{"data":[]}')
    for i in range(CALLS):
        n = i + 300 if targets == "distinct" else 300
        server.route("GET", f"/kv/rest/v1/sets/s{i}x", 302, headers=[("Location", refused_origin(scheme, port, n))])
    in_flight = 10
    out = run_client(f"""
        sdk = sdk_for({server.url!r}, timeout_secs=20, pool={pool!r})
        async def main():
            await sdk.admin.list_chains()  # the runtime and the redirecting origin's pool are made
            base = fds()
            sem, kinds = asyncio.Semaphore({in_flight}), {{}}
            async def one(i):
                async with sem:
                    try:
                        await sdk.kvstore.get_set(f"s{{i}}x")
                        k = "ok"
                    except Exception as e:
                        k = type(e).__name__
                    kinds[k] = kinds.get(k, 0) + 1
            await asyncio.gather(*(one(i) for i in range({CALLS})))
            print(kinds)
            print("extra", max(0, await settle(base + {in_flight} + 2) - base) <= {in_flight} + 2)
        asyncio.run(main())
    """)
    assert out == f"{{'ConnectionError': {CALLS}}}\nextra True\n"
    assert len([r for r in server.requests if r.path.startswith("/kv/")]) == CALLS


@pytest.mark.parametrize("pool", [None, 1], ids=["default-pool", "one-idle"])
def test_idle_connection_is_reused(origin_server, pool):
    """Calls one after another on a pool that may keep an idle connection, each followed by a call redirected to a
    refused origin, whose state comes and goes: one connection serves them all."""
    kind, server = origin_server
    scheme = server.url.split(":")[0]
    server.route("GET", "/v0/chains", 200, '{"data":[]}')
    server.route("GET", "/kv/", 302, headers=[("Location", refused_origin(scheme, unused_port(), 7) + "/x")])
    out = run_client(f"""
        sdk = sdk_for({server.url!r}, timeout_secs=20, pool={pool!r})
        async def main():
            for i in range(6):
                await sdk.admin.list_chains()
                try:
                    await sdk.kvstore.get_set("s")
                except Exception as e:
                    print(type(e).__name__)
                await asyncio.sleep(0.05)
        asyncio.run(main())
    """)
    assert out == "ConnectionError\n" * 6
    assert len(server.requests) == 12
    # over TLS with HTTP/1.1 the first connection is the ALPN probe, closed once it chose HTTP/1.1
    assert server.connections == (2 if kind == "https-http1" else 1)
