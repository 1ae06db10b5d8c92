"""Host-name look-ups, over both transports and for proxy names: a look-up that never answers ends its own call at
its time-out and holds up no other SDK object's calls; identical names in flight share one look-up; a name that has
no address fails its call; the addresses found serve the pool's later connections."""

import json
import os
from pathlib import Path

import pytest

from support import alloc_fail, preload

SHIM = Path(__file__).resolve().parents[1] / "support" / "slow_lookup.c"
STALL_SECS = 30  # a look-up that never answers: far beyond every time-out here
TIMEOUT_SECS = 1
CHAINS = b'{"data": [{"slug": "eth"}]}'

pytestmark = pytest.mark.skipif(preload.available() is not None, reason=str(preload.available()))

# In a child with slow_lookup.c preloaded: a healthy loopback server (and a forward proxy); the calls of the plan
# argv[2] (URLs with {server} and {proxy} for their ports) made on SDK objects of their own (or on the first call's),
# all at once (or the first alone, then the others at once), while another SDK object calls the healthy server one
# call after another until they have ended and for a second more. Prints each call's outcome and time, the other
# object's, and the look-ups begun of the names asked.
CHILD = """
import asyncio, ctypes, json, os, sys, time
sys.path[:0] = [sys.argv[1], os.path.join(sys.argv[1], "python")]
from helpers import sdk_for
from support import ForwardProxy, RecordingServer
plan = json.loads(sys.argv[2])
server, proxy = RecordingServer(), ForwardProxy()
server.start(); proxy.start()
server.route(None, "/", 200, b'{"data": [{"slug": "eth"}]}', delay=plan.get("delay", 0))
def fill(text):
    return text.replace("{server}", str(server.port)).replace("{proxy}", str(proxy.port))

async def timed(aw):
    t0 = time.monotonic()
    try:
        await aw
        r = "ok"
    except Exception as e:
        r = type(e).__name__
    return r, time.monotonic() - t0

async def main():
    other = sdk_for(f"http://127.0.0.1:{server.port}", timeout_secs=60)
    await other.admin.list_chains()
    os.environ.update({k: fill(v) for k, v in plan.get("env", {}).items()})
    sdks = [sdk_for(fill(url), timeout_secs=plan["timeout"], pool=plan.get("pool")) for url in plan["calls"]]
    if plan.get("one_sdk"):
        sdks = [sdks[0]] * len(sdks)
    for k in plan.get("env", {}):
        del os.environ[k]
    async def calls():
        first = [await timed(sdks[0].admin.list_chains())] if plan.get("first_alone") else []
        return first + await asyncio.gather(*[timed(s.admin.list_chains()) for s in sdks[len(first):]])
    own = asyncio.ensure_future(calls())
    others, ended = [], None
    while ended is None or time.monotonic() < ended + 1:
        others.append(await timed(other.admin.list_chains()))
        await asyncio.sleep(0.02)
        if ended is None and own.done():
            ended = time.monotonic()
    lookups_of = ctypes.CDLL(None).lookups_of
    lookups_of.argtypes = [ctypes.c_char_p]
    print(json.dumps({"own": own.result(), "others": others,
                      "lookups": {n: lookups_of(n.encode()) for n in plan.get("count", [])},
                      "proxied": len(proxy.requests)}), flush=True)

asyncio.run(main())
"""


def run_child(plan: dict) -> dict:
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["STALL_SECS"] = str(STALL_SECS)
    tests = str(Path(__file__).resolve().parents[1])
    proc = preload.run(SHIM, CHILD, tests, json.dumps(plan), env=env, timeout=120)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout.splitlines()[-1])


HOSTILE = {
    "http origin": {"calls": ["http://api.stall.test:9"]},
    "proxy name": {"calls": ["http://127.0.0.1:{server}"], "env": {"HTTP_PROXY": "http://proxy.stall.test:3128"}},
    "https origins": {"calls": [f"https://n{i}.stall.test:9" for i in range(600)]},
    "http origins": {"calls": [f"http://n{i}.stall.test:9" for i in range(200)]},
    "one name, http": {"calls": ["http://same.stall.test:9"] * 50, "count": ["same.stall.test"]},
    "one name, https": {"calls": ["https://same.stall.test:9"] * 50, "count": ["same.stall.test"]},
}


@pytest.mark.parametrize("row", HOSTILE, ids=str)
def test_a_look_up_that_never_answers_costs_only_its_own_calls(row):
    """Each call ends with TimeoutError at its time-out, long before the look-up would end; another SDK object's
    calls to a healthy server go on meanwhile, none held until the look-ups end; one name is looked up once."""
    out = run_child(dict(HOSTILE[row], timeout=TIMEOUT_SECS))
    outcomes = {r for r, _ in out["own"]}
    assert outcomes == {"TimeoutError"}
    assert max(d for _, d in out["own"]) < TIMEOUT_SECS + 4
    assert {r for r, _ in out["others"]} == {"ok"}
    assert max(d for _, d in out["others"]) < STALL_SECS / 3
    for name, n in out["lookups"].items():
        assert n == 1, name


# Names of the shim's that answer: ".loop.test" is 127.0.0.1, ".none.test" has no address. The calls of a row go on
# one SDK object, the first alone, then the others at once, each answered after 0.3 s: all but one of them need a
# new connection.
ANSWERED = {
    "http origin": ({"calls": ["http://api.loop.test:{server}"] * 4, "count": ["api.loop.test"]}, "ok"),
    "proxy name": ({"calls": ["http://127.0.0.1:{server}"] * 4, "env": {"HTTP_PROXY": "http://proxy.loop.test:{proxy}"},
                    "count": ["proxy.loop.test"]}, "ok"),
    "http origin, no address": ({"calls": ["http://api.none.test:9"]}, "ConnectionError"),
    "https origin, no address": ({"calls": ["https://api.none.test:9"]}, "ConnectionError"),
    "proxy name, no address": ({"calls": ["http://127.0.0.1:{server}"],
                                "env": {"HTTP_PROXY": "http://proxy.none.test:3128"}}, "ConnectionError"),
}


@pytest.mark.parametrize("row", ANSWERED, ids=str)
def test_answered_look_ups(row):
    """A name that resolves serves its call, and its look-up serves the new connections of the pool that follow it; a
    name without an address fails its call with ConnectionError at once."""
    plan, outcome = ANSWERED[row]
    out = run_child(dict(plan, timeout=20, one_sdk=True, first_alone=True, delay=0.3))
    assert [r for r, _ in out["own"]] == [outcome] * len(plan["calls"])
    assert max(d for _, d in out["own"]) < 10
    for name, n in out["lookups"].items():
        assert n == 1, name
    if "proxy.loop.test" in plan.get("count", []):
        assert out["proxied"] == len(plan["calls"])


# In a child with slow_lookup.c preloaded: a call to a name whose look-up takes 2 s is made on a thread of its own;
# while its look-up is under way the process forks, and the forked child calls the same name. Prints the outcomes.
FORK_CHILD = """
import asyncio, json, os, sys, threading, time
sys.path[:0] = [sys.argv[1], os.path.join(sys.argv[1], "python")]
from helpers import sdk_for
from support import RecordingServer
server = RecordingServer()
server.start()
server.route(None, "/", 200, b'{"data": [{"slug": "eth"}]}')
sdk = sdk_for(f"http://api.slow.test:{server.port}", timeout_secs=10)
async def call():
    try:
        await sdk.admin.list_chains()
        return "ok"
    except Exception as e:
        return type(e).__name__
out = {}
parent = threading.Thread(target=lambda: out.update(parent=asyncio.run(call())))
parent.start()
time.sleep(0.5)
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    os.write(w, asyncio.run(call()).encode())
    os._exit(0)
os.close(w)
os.waitpid(pid, 0)
out["child"] = os.read(r, 100).decode()
parent.join()
print(json.dumps(out), flush=True)
"""


def test_a_forked_child_looks_names_up_itself():
    """A look-up under way at a fork is the parent's: the child's call to the same name looks it up anew."""
    tests = str(Path(__file__).resolve().parents[1])
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    proc = preload.run(SHIM, FORK_CHILD, tests, env=env, timeout=120)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert json.loads(proc.stdout.splitlines()[-1]) == {"parent": "ok", "child": "ok"}


# In a child with alloc_fail.c and slow_lookup.c preloaded: for each k of range(argv[3:5]) a fresh SDK object (its
# URL argv[2]; through the proxy argv[5] when given) makes one call with the k-th allocation from then on made to
# fail, then two calls with nothing made to fail, after a first call that starts the threads. Prints [k, first,
# later] per k; a first call not ended within 6 s is "pending". The servers run in the test's process.
ALLOC_CHILD = """
import asyncio, json, os, sys
sys.path[:0] = [sys.argv[1], os.path.join(sys.argv[1], "python")]
from helpers import sdk_for
url, first, last = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
if len(sys.argv) > 5:
    os.environ["HTTP_PROXY"] = sys.argv[5]

async def main():
    assert await ended_as(sdk_for(url).admin.list_chains, 60) == "returned"  # the threads started
    for k in range(first, last):
        sdk = sdk_for(url, timeout_secs=2)
        arm(k)
        first_call = await ended_as(sdk.admin.list_chains, 6)
        arm(0)
        later = [await ended_as(sdk.admin.list_chains, 60) for _ in range(2)]
        print(json.dumps([k, first_call, later]), flush=True)

asyncio.run(main())
"""

ENDED = {"returned", "MemoryError", "HttpError", "ConnectionError", "TimeoutError", "TaskCrashError"}


@pytest.mark.skipif(alloc_fail.available() is not None, reason=str(alloc_fail.available()))
@pytest.mark.parametrize("route", [
    pytest.param(("http://api.loop.test:{server}",), id="origin name"),
    pytest.param(("http://127.0.0.1:{server}", "http://proxy.loop.test:{proxy}"), id="proxy name"),
])
def test_a_failed_allocation_around_a_look_up_ends_only_that_call(server, proxy, route):
    """An allocation failing anywhere while a call's name is looked up (the wait, its thread, the answer, what curl
    is given) ends that call by its time-out and leaves the process and the SDK object's next calls whole."""
    server.route(None, "/", 200, CHAINS)
    tests = str(Path(__file__).resolve().parents[1])
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    args = [a.replace("{server}", str(server.port)).replace("{proxy}", str(proxy.port)) for a in route]
    first, last = 1, 300
    proc = preload.run((alloc_fail.SOURCE, SHIM), alloc_fail.PRELUDE + ALLOC_CHILD, tests, args[0], str(first),
                       str(last), *args[1:], env=env, timeout=900)
    rows = [json.loads(line) for line in proc.stdout.splitlines() if line.startswith("[")]
    assert proc.returncode == 0 and len(rows) == last - first, proc.stderr[-3000:]
    assert [k for k, first_call, _ in rows if first_call not in ENDED] == []
    assert [k for k, _, later in rows if later != ["returned", "returned"]] == []
