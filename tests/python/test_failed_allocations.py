"""One failed allocation while an HTTP/1.1 call runs (in the transport library, the reactor, the hand-over to the
workers, wherever it falls) ends that call within its time-out, with its result or an exception; a request the
server may have processed is not sent again, and the SDK object's next call succeeds. One failed allocation during
an SDK object's first call, over HTTPS (HTTP/2 or HTTP/1.1) or plain HTTP/1.1, leaves nothing behind: every later call
of that SDK object succeeds (a TLS context, a curl handle or anything else kept is whole or not kept)."""

import json
import sys
from collections import Counter
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, DEADLINE
from support import RecordingServer, TlsH2Server, alloc_fail

pytestmark = pytest.mark.skipif(alloc_fail.available() is not None, reason=str(alloc_fail.available()))

TIMEOUT_SECS = 1
# How long the child waits for one call before it calls it pending: far past the call's own time-out.
PENDING_AFTER = TIMEOUT_SECS + DEADLINE / 4
GET_SET = '{"data":{"value":"v"}}'
ENDED = {"returned", "MemoryError", "HttpError", "TimeoutError", "ConnectionError", "TaskCrashError"}

# For each k in FIRST..LAST: (a new SDK object when FRESH), one call with the k-th allocation from its start made to
# fail, then one call with nothing made to fail. Prints one JSON line per k.
CHILD = """
import asyncio, json, sys
sys.path.insert(0, sys.argv[1])
from helpers import sdk_for
URL, OP, FRESH = sys.argv[2], sys.argv[3], sys.argv[4] == "fresh"
FIRST, LAST, TIMEOUT, PENDING_AFTER = int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]), float(sys.argv[8])

def call(kv, key):
    return kv.get_set(key) if OP == "get" else kv.create_set(key, "v")

async def outcome(kv, key, k):
    arm(k)
    try:
        await asyncio.wait_for(call(kv, key), PENDING_AFTER)
        return "returned"
    except asyncio.TimeoutError:
        return "pending"
    except BaseException as e:
        return type(e).__name__
    finally:
        arm(0)

async def main():
    kv = sdk_for(URL, timeout_secs=TIMEOUT).kvstore
    await call(kv, "warm-up")
    for k in range(FIRST, LAST + 1):
        if FRESH:
            kv = sdk_for(URL, timeout_secs=TIMEOUT).kvstore
        armed = await outcome(kv, f"k{k}", k)
        after = await outcome(kv, f"k{k}-after", 0)
        print(json.dumps({"k": k, "armed": armed, "after": after}), flush=True)

asyncio.run(main())
"""

CASES = {
    # one SDK object whose connection is kept alive between the calls
    "kept-sdk": ("kept", 1, 120),
    # a new SDK object for each call: the failure may fall on its pool, its connection or its first handle
    "new-sdk": ("fresh", 1, 200),
}


@pytest.mark.parametrize("op", ["get", "post"])
@pytest.mark.parametrize("case", list(CASES))
def test_a_failed_allocation_ends_the_call_within_its_time_out(server, case, op):
    mode, first, last = CASES[case]
    server.route("GET", "/kv/rest/v1/sets/", 200, GET_SET)
    server.route("POST", "/kv/rest/v1/sets", 200, "")
    tests = str(Path(__file__).resolve().parent)
    proc = alloc_fail.run(CHILD, tests, server.url, op, mode, str(first), str(last), str(TIMEOUT_SECS),
                          str(PENDING_AFTER), timeout=(last - first + 1) * 2 * PENDING_AFTER)
    rows = [json.loads(line) for line in proc.stdout.splitlines() if line.startswith("{")]
    assert len(rows) == last - first + 1, proc.stderr[-3000:]

    pending = [r["k"] for r in rows if r["armed"] == "pending"]
    assert pending == [], f"calls still pending {PENDING_AFTER:.0f} s after they began (time-out 1 s)"
    assert {r["armed"] for r in rows} <= ENDED, Counter(r["armed"] for r in rows)
    # the sweep reached into the native side of the call, not only into the Python code that starts it
    assert {r["armed"] for r in rows} & (ENDED - {"returned", "MemoryError"}), Counter(r["armed"] for r in rows)
    failed_after = [(r["k"], r["after"]) for r in rows if r["after"] != "returned"]
    assert failed_after == [], "the next call of the SDK object failed after a failed allocation"

    if op == "post":
        bodies = Counter(json.loads(rec.body)["key"] for rec in server.requests if rec.method == "POST")
        assert [key for key, n in bodies.items() if n > 1] == [], "a request was sent twice"
        assert all(bodies[f"k{r['k']}-after"] == 1 for r in rows)


# Runs in the child, under the shim. For each k of range(argv[2:5]) a fresh SDK object makes one call with the k-th
# allocation from then on made to fail, then two calls with nothing made to fail; prints [k, first, later] per k.
# A first call left pending is given up: its own time-out is another matter.
LATER_CHILD = """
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
LATER_CASES = [
    pytest.param(lambda: TlsH2Server(), (150, 6600, 17), id="https-h2"),
    pytest.param(lambda: TlsH2Server(http2=False), (150, 11200, 29), id="https-http1"),
    pytest.param(RecordingServer, (89, 400, 1), id="http1"),
]


@pytest.mark.parametrize("make_server, ks", LATER_CASES)
def test_later_calls_succeed_after_one_failed_allocation(trusted_ca, make_server, ks):
    with make_server() as server:
        server.reply(200, CHAINS_BODY)
        run = alloc_fail.run(LATER_CHILD, server.url, *map(str, ks), timeout=600)
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    assert rows[:1] == [["warm-up", "returned"]], run.stderr[-2000:]
    rows = rows[1:]
    assert [k for k, _, _ in rows] == list(range(*ks)), run.stderr[-2000:]
    broken = [(k, first, later) for k, first, later in rows if later != ["returned", "returned"]]
    assert broken == []
    # The range reached what the first call sets up: some first calls failed there.
    assert sum(first != "returned" for _, first, _ in rows) >= 5


# Runs in the child, under the shim. Phase "start": for each k, the k-th allocation from the call's start made to fail
# while the call is only started (disarmed once it returns its future or raises), then the future awaited. Phase
# "large": for each k a forked process (everything process-wide made anew) makes one call whose large body is the
# process's first, the k-th allocation from its start made to fail, then one call with nothing made to fail. Prints
# [k, outcome, later] per k; for a forked process that did not end well, [k, "status N", the last line it wrote to
# standard error].
FIRST_OF_KIND_CHILD = """
import asyncio, json, os, sys, tempfile
sys.path.insert(0, sys.argv[1])
from helpers import sdk_for
URL, PHASE, FIRST, LAST = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])

async def outcome(call, wait=6):
    try:
        await asyncio.wait_for(call(), wait)
        return "returned"
    except asyncio.TimeoutError as e:
        return "TimeoutError" if type(e) is not asyncio.TimeoutError else "pending"
    except Exception as e:
        return type(e).__name__

async def start(k):
    kv = sdk_for(URL, timeout_secs=2).kvstore
    await kv.get_set("small")
    arm(k)
    try:
        future = kv.get_set("big")
    except Exception as e:
        return type(e).__name__
    finally:
        arm(0)
    return await outcome(lambda: future)

async def large(k):
    kv = sdk_for(URL, timeout_secs=2).kvstore
    await kv.get_set("small")
    arm(k)
    first = await outcome(lambda: kv.get_set("big"))
    arm(0)
    return first, await outcome(lambda: kv.get_set("big"))

for k in range(FIRST, LAST + 1):
    if PHASE == "start":
        print(json.dumps([k, asyncio.run(start(k)), None]), flush=True)
        continue
    err = tempfile.TemporaryFile()
    pid = os.fork()
    if pid == 0:
        os.dup2(err.fileno(), 2)
        print(json.dumps([k, *asyncio.run(large(k))]), flush=True)
        os._exit(0)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        err.seek(0)
        last = [line for line in err.read().decode(errors="replace").splitlines() if line.strip()][-1:]
        print(json.dumps([k, f"status {status}", "".join(last)]), flush=True)
"""

LARGE_BODY = json.dumps({"data": {"value": "x" * (1 << 20)}})


def uncatchable(status, last_error):
    """Whether a forked process ended where no code of ours can act: a thread started just when the allocation
    fails, whose thread-local storage the C library cannot make (it ends the process), or whose Python thread state
    CPython cannot make (3.12 ends the process; 3.11 goes on with none and crashes)."""
    if any(m in last_error for m in ("failed to register TLS destructor", "cannot allocate memory for thread-local",
                                     "Couldn't create thread-state")):
        return True
    return sys.version_info < (3, 12) and status == "status 11" and last_error == ""


@pytest.mark.parametrize("phase, first, last", [("start", 1, 30), ("large", 1, 150)])
def test_a_failed_allocation_in_a_first_of_its_kind(server, phase, first, last):
    """A call that raises as it starts leaves no crash report and no future completed behind it; a failure where a
    process's first large body meets the process-wide receive budget ends that call, never the process."""
    server.route("GET", "/kv/rest/v1/sets/", 200, GET_SET)
    server.route("GET", "/kv/rest/v1/sets/big", 200, LARGE_BODY)
    tests = str(Path(__file__).resolve().parent)
    run = alloc_fail.run(FIRST_OF_KIND_CHILD, tests, server.url, phase, str(first), str(last), timeout=600)
    rows = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("[")]
    assert [k for k, _, _ in rows] == list(range(first, last + 1)), run.stderr[-3000:]
    ended = [(k, status, why) for k, status, why in rows if status.startswith("status")]
    assert [row for row in ended if not uncatchable(row[1], row[2])] == []
    rows = [row for row in rows if not row[1].startswith("status")]
    assert [(k, first_call) for k, first_call, _ in rows if first_call not in ENDED] == []
    if phase == "start":
        assert "MemoryError" in {r[1] for r in rows}
        assert "operation dropped" not in run.stderr and "never retrieved" not in run.stderr, run.stderr[-3000:]
    else:
        assert {r[1] for r in rows} & (ENDED - {"returned", "MemoryError"}), Counter(r[1] for r in rows)
        assert [(k, later) for k, _, later in rows if later != "returned"] == []
