"""One failed allocation while an HTTP/1.1 call runs (in the transport library, the reactor, the hand-over to the
workers, wherever it falls) ends that call within its time-out, with its result or an exception; a request the
server may have processed is not sent again, and the SDK object's next call succeeds."""

import json
from collections import Counter
from pathlib import Path

import pytest

from helpers import DEADLINE
from support import alloc_fail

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
