"""One failed allocation during an SDK object's first call leaves nothing behind: that call may fail, every later
call of the same SDK object succeeds (a TLS context, a curl handle or anything else kept is whole or not kept)."""

import json

import pytest

from helpers import CHAINS_BODY
from support import RecordingServer, TlsH2Server, alloc_fail

pytestmark = pytest.mark.skipif(alloc_fail.available() is not None, reason=str(alloc_fail.available()))

# Runs in the child, under the shim. For each k of range(argv[2:5]) a fresh SDK object makes one call with the k-th
# allocation from then on made to fail, then two calls with nothing made to fail; prints [k, first, later] per k.
# A first call left pending is given up: its own time-out is another matter.
_CHILD = """
import asyncio, json, sys
from trelvane_sdk._core import AdminConfig, HttpConfig, SdkFullConfig, TrelvaneSdk
url = sys.argv[1]
first, last, step = map(int, sys.argv[2:5])

def admin():
    return TrelvaneSdk(SdkFullConfig("key", http=HttpConfig(timeout_secs=2), admin=AdminConfig(url + "/v0/"))).admin

async def outcome(call, wait):
    try:
        await asyncio.wait_for(call(), wait)
        return "returned"
    except asyncio.TimeoutError:
        return "pending"
    except Exception as e:
        return type(e).__name__

async def main():
    print(json.dumps(["warm-up", await outcome(admin().list_chains, 60)]), flush=True)
    for k in range(first, last, step):
        a = admin()
        arm(k)
        first_call = await outcome(a.list_chains, 6)
        arm(0)
        later = [await outcome(a.list_chains, 60) for _ in range(2)]
        print(json.dumps([k, first_call, later]), flush=True)

asyncio.run(main())
"""

# The ranges cover each flavour's first call as measured: the TLS context (the trusted certificates loaded and
# checked), the handshake and the HTTP/2 session up to about k=6,200; for an origin that chose HTTP/1.1, curl's own
# TLS connection after that up to about k=10,700; over plain HTTP/1.1 the end of the call, where the handle used is
# made ready for the next one (about k=105). Steps keep the run short.
CASES = [
    pytest.param(lambda: TlsH2Server(), (150, 6600, 17), id="https-h2"),
    pytest.param(lambda: TlsH2Server(http2=False), (150, 11200, 29), id="https-http1"),
    pytest.param(RecordingServer, (89, 400, 1), id="http1"),
]


@pytest.mark.parametrize("make_server, ks", CASES)
def test_later_calls_succeed_after_one_failed_allocation(trusted_ca, make_server, ks):
    with make_server() as server:
        server.reply(200, CHAINS_BODY)
        run = alloc_fail.run(_CHILD, server.url, *map(str, ks), timeout=600)
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    assert rows[:1] == [["warm-up", "returned"]], run.stderr[-2000:]
    rows = rows[1:]
    assert [k for k, _, _ in rows] == list(range(*ks)), run.stderr[-2000:]
    broken = [(k, first, later) for k, first, later in rows if later != ["returned", "returned"]]
    assert broken == []
    # The range reached what the first call sets up: some first calls failed there.
    assert sum(first != "returned" for _, first, _ in rows) >= 5
