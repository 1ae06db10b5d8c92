"""One failed allocation while a call runs over HTTP/1.1 or on an HTTP/2 connection that is up (in the transport
library, the reactor, the hand-over to the workers, wherever it falls) ends that call within its time-out, with its
result or an exception; a request the server may have processed is not sent again, and the SDK object's next call
succeeds. One failed allocation during an SDK object's first call, over HTTPS (HTTP/2 or HTTP/1.1) or plain HTTP/1.1,
leaves nothing behind: every later call of that SDK object succeeds (a TLS context, a curl handle or anything else
kept is whole or not kept). One failed allocation while the extension loads fails that import only.
A child process that ends early is reported with the k it was at, its signal or exit status and its last lines of
standard error; only the endings no code can act on (alloc_fail.BEYOND_REACH) are accepted."""

import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
from collections import Counter
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, DEADLINE
from support import RecordingServer, TlsH2Server, alloc_fail

pytestmark = pytest.mark.skipif(alloc_fail.available() is not None, reason=str(alloc_fail.available()))

# The SDK objects' time-out: an armed call may end by it; the call after it must return well within it, its
# connection and handshake made anew on a machine full of other tests.
TIMEOUT_SECS = 3
# How long the child waits for one call before it calls it pending: far past the call's own time-out.
PENDING_AFTER = TIMEOUT_SECS + DEADLINE / 4
GET_SET = '{"data":{"value":"v"}}'
ENDED = {"returned", "MemoryError", "HttpError", "TimeoutError", "ConnectionError", "TaskCrashError"}

# For each k given (a new SDK object when FRESH): one call with the k-th allocation from its start made to fail (OP
# "many": four calls at once), then one call with nothing made to fail. Prints one JSON line per k.
CHILD = """
import asyncio, json, sys
sys.path.insert(0, sys.argv[1])
from helpers import sdk_for
URL, OP, FRESH = sys.argv[2], sys.argv[3], sys.argv[4] == "fresh"
TIMEOUT, PENDING_AFTER, KS = int(sys.argv[5]), float(sys.argv[6]), json.loads(sys.argv[7])

def call(kv, key):
    if OP == "post":
        return kv.create_set(key, "v")
    if OP == "redirect":
        return kv.get_set("moved")
    if OP == "many":
        return asyncio.gather(*(kv.get_set(f"{key}-{i}") for i in range(4)), return_exceptions=True)
    return kv.get_set(key)

def name(result):
    return type(result).__name__ if isinstance(result, BaseException) else "returned"

async def outcome(kv, key, k):
    arm(k)
    try:
        result = await asyncio.wait_for(call(kv, key), PENDING_AFTER)
        return sorted(map(name, result)) if OP == "many" else "returned"
    except asyncio.TimeoutError:
        return "pending"
    except BaseException as e:
        return type(e).__name__
    finally:
        arm(0)

async def main():
    kv = sdk_for(URL, timeout_secs=TIMEOUT).kvstore
    await call(kv, f"warm-up-{KS[0]}")  # one per child
    for k in KS:
        begin(k)
        if FRESH:
            kv = sdk_for(URL, timeout_secs=TIMEOUT).kvstore
        armed = await outcome(kv, f"k{k}", k)
        after = await outcome(kv, f"k{k}-after", 0)
        print(json.dumps({"k": k, "armed": armed, "after": after}), flush=True)

asyncio.run(main())
"""

CASES = {
    # one SDK object whose connection is kept alive between the calls
    "kept-sdk": (RecordingServer, "kept", 1, 120),
    # a new SDK object for each call: the failure may fall on its pool, its connection or its first handle
    "new-sdk": (RecordingServer, "fresh", 1, 200),
    # an HTTP/2 connection that is up: the failure may fall on the stream's submission, its frames or its hand-over
    "h2-kept-sdk": (TlsH2Server, "kept", 1, 60),
}


def outcomes(row, which="armed"):
    return row[which] if isinstance(row[which], list) else [row[which]]


def check_sweep(rows, ended, ks):
    """Every k has its row, but where a child ended where no code can act; no call stayed pending; every armed call
    ended as a call may; every later call returned."""
    assert [e["ending"] for e in ended if not alloc_fail.beyond_reach(e["signal"], e["stderr"])] == []
    assert [r["k"] for r in rows] == [k for k in ks if k not in {e["k"] for e in ended}]
    pending = [r["k"] for r in rows if "pending" in outcomes(r)]
    assert pending == [], f"calls still pending {PENDING_AFTER:.0f} s after they began (time-out {TIMEOUT_SECS} s)"
    seen = Counter(o for r in rows for o in outcomes(r))
    assert set(seen) <= ENDED, seen
    # the sweep reached into the native side of the call, not only into the Python code that starts it
    assert set(seen) & (ENDED - {"returned", "MemoryError"}), seen
    failed_after = [(r["k"], r["after"]) for r in rows if set(outcomes(r, "after")) != {"returned"}]
    assert failed_after == [], "the next call of the SDK object failed after a failed allocation"


@pytest.mark.parametrize("op", ["get", "post"])
@pytest.mark.parametrize("case", list(CASES))
def test_a_failed_allocation_ends_the_call_within_its_time_out(trusted_ca, case, op):
    make_server, mode, first, last = CASES[case]
    with make_server() as server:
        server.route("GET", "/kv/rest/v1/sets/", 200, GET_SET)
        server.route("POST", "/kv/rest/v1/sets", 200, "")
        tests = str(Path(__file__).resolve().parent)
        rows, ended = alloc_fail.sweep(CHILD, tests, server.url, op, mode, str(TIMEOUT_SECS), str(PENDING_AFTER),
                                       first=first, last=last, parts=2,
                                       timeout=(last - first + 1) * 2 * PENDING_AFTER)
        posts = [rec for rec in server.requests if rec.method == "POST"]
    check_sweep(rows, ended, range(first, last + 1))
    if op == "post":
        bodies = Counter(json.loads(rec.body)["key"] for rec in posts)
        assert [key for key, n in bodies.items() if n > 1] == [], "a request was sent twice"
        assert all(bodies[f"k{r['k']}-after"] == 1 for r in rows)


# Runs in the child, under the shim: one SDK object (the default idle limit) makes a call with the k-th allocation
# made to fail for each k in 1..argv[3], one after another; prints the sockets the process holds after a warm-up call
# and after the sweep and one more call.
POOL_CHILD = """
import asyncio, json, os, sys
sys.path.insert(0, sys.argv[1])
from helpers import sdk_for
URL, LAST, TIMEOUT = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def sockets():
    n = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            n += os.readlink(f"/proc/self/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return n

async def main():
    kv = sdk_for(URL, timeout_secs=TIMEOUT).kvstore
    await kv.get_set("warm-up")
    before = sockets()
    for k in range(1, LAST + 1):
        begin(k)
        arm(k)
        try:
            await asyncio.wait_for(kv.get_set(f"k{k}"), 10)
        except BaseException:
            pass
        finally:
            arm(0)
    await kv.get_set("last")
    print(json.dumps({"before": before, "after": sockets()}), flush=True)

asyncio.run(main())
"""


CRASH_LINE = "trelvane_sdk: a task crashed: std::bad_alloc\n"


@pytest.mark.parametrize("stderr, returncode, beyond", [
    # an earlier k's call ended by the crash path; at the last k a thread's state could not be made (3.11)
    (f"-- k 7\n{CRASH_LINE}-- k 59\n", -signal.SIGSEGV, sys.version_info < (3, 12)),
    (f"-- k 7\n{CRASH_LINE}-- k 59\ncannot allocate memory for thread-local data: ABORT\n", 127, True),
    # the crash path in the k the child died at is the SDK's own doing
    (f"-- k 7\n-- k 59\n{CRASH_LINE}", -signal.SIGSEGV, False),
    ("-- k 7\n-- k 59\nSegmentation fault in a test of ours\n", -signal.SIGSEGV, False),
    ("", -signal.SIGABRT, False),
], ids=["crash-line-before", "thread-local-after-crash-line", "crash-line-at-k", "own-words-at-k", "abort"])
def test_a_childs_ending_is_judged_by_what_it_wrote_at_its_last_k(stderr, returncode, beyond):
    child = subprocess.CompletedProcess([], returncode, stdout="", stderr=stderr)
    assert alloc_fail.ended_beyond_reach(child) == beyond


def test_failed_allocations_leave_no_extra_connection_in_the_pool(server):
    """Calls one after another keep one connection, whatever failed in them: a hop sent again after a failure
    before its request went out takes the idle connection rather than opening another beside it."""
    server.route("GET", "/kv/rest/v1/sets/", 200, GET_SET)
    tests = str(Path(__file__).resolve().parent)
    for _ in range(3):  # again when a thread started just then could not be made (no code of ours ran)
        run = alloc_fail.run(POOL_CHILD, tests, server.url, "180", str(TIMEOUT_SECS), timeout=600)
        if run.returncode == 0 or not alloc_fail.ended_beyond_reach(run):
            break
    counts = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    assert counts, alloc_fail.ending(run.returncode, run.stderr)
    assert counts[0]["after"] <= counts[0]["before"], counts


# Calls on an HTTP/2 connection that is up: several at once (some streams may wait for others), or one whose answer
# is a redirect followed on the same connection. Then a new SDK object's first calls, several at once: placed at
# its origin, waiting for the connection being made, then given streams; every k where they are placed, then every
# few up to the end of the first call (the trusted certificates, the handshake, the session).
H2_CASES = [
    pytest.param("many", "kept", (1, 300, 2), id="calls-in-flight"),
    pytest.param("redirect", "kept", (1, 120, 1), id="redirect"),
    pytest.param("many", "fresh", (1, 400, 1), id="new-sdk-calls-placed"),
    pytest.param("many", "fresh", (401, 6600, 31), id="new-sdk-first-calls"),
]


@pytest.mark.parametrize("op, mode, ks", H2_CASES)
def test_a_failed_allocation_on_an_http2_connection_ends_only_its_calls(trusted_ca, op, mode, ks):
    with TlsH2Server(max_concurrent_streams=2) as server:
        server.route("GET", "/kv/rest/v1/sets/", 200, GET_SET)
        server.route("GET", "/kv/rest/v1/sets/moved", 302, headers=[("Location", "/kv/rest/v1/sets/there")])
        tests = str(Path(__file__).resolve().parent)
        rows, ended = alloc_fail.sweep(CHILD, tests, server.url, op, mode, str(TIMEOUT_SECS), str(PENDING_AFTER),
                                       first=ks[0], last=ks[1], step=ks[2], parts=2, timeout=600)
    # a redirect's own answer (ApiError) is never the outcome: the call went on to its target or failed
    check_sweep(rows, ended, range(ks[0], ks[1] + 1, ks[2]))


# Runs in the child, under the shim. After a warm-up call, for each k given a fresh SDK object (its time-out argv[2])
# makes one call with the k-th allocation from then on made to fail, then two calls with nothing made to fail; prints
# {"k", "first", "later"} per k. A first call left pending is given up: its own time-out is another matter.
LATER_CHILD = """
import asyncio, json, sys
from trelvane_sdk._core import AdminConfig, HttpConfig, SdkFullConfig, TrelvaneSdk
url, TIMEOUT, KS = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])

def admin():
    return TrelvaneSdk(SdkFullConfig("key", http=HttpConfig(timeout_secs=TIMEOUT),
                                     admin=AdminConfig(url + "/v0/"))).admin

async def main():
    await ended_as(admin().list_chains, 60)
    for k in KS:
        begin(k)
        a = admin()
        arm(k)
        first_call = await ended_as(a.list_chains, 2 * TIMEOUT)
        arm(0)
        later = [await ended_as(a.list_chains, 60) for _ in range(2)]
        print(json.dumps({"k": k, "first": first_call, "later": later}), flush=True)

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
        rows, ended = alloc_fail.sweep(LATER_CHILD, server.url, str(TIMEOUT_SECS), first=ks[0], last=ks[1] - 1,
                                       step=ks[2], parts=2, timeout=600)
    assert [e["ending"] for e in ended if not alloc_fail.beyond_reach(e["signal"], e["stderr"])] == []
    assert [r["k"] for r in rows] == [k for k in range(*ks) if k not in {e["k"] for e in ended}]
    broken = [(r["k"], r["first"], r["later"]) for r in rows if r["later"] != ["returned", "returned"]]
    assert broken == []
    # The range reached what the first call sets up: some first calls failed there.
    assert sum(r["first"] != "returned" for r in rows) >= 5


# Runs in the child, under the shim. Phase "start": for each k, the k-th allocation from the call's start made to fail
# while the call is only started (disarmed once it returns its future or raises), then the future awaited. Phase
# "large": for each k a forked process (everything process-wide made anew) makes one call whose large body is the
# process's first, the k-th allocation from its start made to fail, then one call with nothing made to fail. Prints
# [k, outcome, later] per k; for a forked process that did not end well, [k, "status N", the last lines it wrote to
# standard error].
FIRST_OF_KIND_CHILD = """
import asyncio, json, os, sys, tempfile
sys.path.insert(0, sys.argv[1])
from helpers import sdk_for
URL, PHASE, FIRST, LAST, TIMEOUT = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])

async def outcome(call):
    wait = 2 * TIMEOUT
    try:
        await asyncio.wait_for(call(), wait)
        return "returned"
    except asyncio.TimeoutError as e:
        return "TimeoutError" if type(e) is not asyncio.TimeoutError else "pending"
    except Exception as e:
        return type(e).__name__

async def start(k):
    kv = sdk_for(URL, timeout_secs=TIMEOUT).kvstore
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
    kv = sdk_for(URL, timeout_secs=TIMEOUT).kvstore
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
        last = [line for line in err.read().decode(errors="replace").splitlines() if line.strip()][-20:]
        print(json.dumps([k, f"status {status}", "\\n".join(last)]), flush=True)
"""

LARGE_BODY = json.dumps({"data": {"value": "x" * (1 << 20)}})


def signal_of(status):
    """The signal that ended a forked process, from its "status N" row (None: it exited)."""
    code = int(status.split()[1])
    return os.WTERMSIG(code) if os.WIFSIGNALED(code) else None


@pytest.mark.parametrize("phase, first, last", [("start", 1, 30), ("large", 1, 150)])
def test_a_failed_allocation_in_a_first_of_its_kind(server, phase, first, last):
    """A call that raises as it starts leaves no crash report and no future completed behind it; a failure where a
    process's first large body meets its SDK object's receive budget ends that call, never the process."""
    server.route("GET", "/kv/rest/v1/sets/", 200, GET_SET)
    server.route("GET", "/kv/rest/v1/sets/big", 200, LARGE_BODY)
    tests = str(Path(__file__).resolve().parent)
    run = alloc_fail.run(FIRST_OF_KIND_CHILD, tests, server.url, phase, str(first), str(last), str(TIMEOUT_SECS),
                         timeout=600)
    rows = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("[")]
    assert [k for k, _, _ in rows] == list(range(first, last + 1)), alloc_fail.ending(run.returncode, run.stderr)
    ended = [(k, status, why) for k, status, why in rows if status.startswith("status")]
    assert [row for row in ended if not alloc_fail.beyond_reach(signal_of(row[1]), row[2])] == []
    rows = [row for row in rows if not row[1].startswith("status")]
    assert [(k, first_call) for k, first_call, _ in rows if first_call not in ENDED] == []
    if phase == "start":
        assert "MemoryError" in {r[1] for r in rows}
        assert "operation dropped" not in run.stderr and "never retrieved" not in run.stderr, run.stderr[-3000:]
    else:
        assert {r[1] for r in rows} & (ENDED - {"returned", "MemoryError"}), Counter(r[1] for r in rows)
        assert [(k, later) for k, _, later in rows if later != "returned"] == []


# Runs in the child, under the shim, with the extension's libraries loaded (the dynamic loader's own work is not
# ours). For each k a forked process loads the extension from its file with the k-th allocation from then on made
# to fail, then loads it again; prints {"k", "first", "second"}. A forked process that does not end well ends this
# one the same way, so that the sweep reports it.
LOAD_CHILD = """
import ctypes, importlib.machinery, importlib.util, json, os, signal, sys
PATH, DEPS, KS = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])
for dep in DEPS:
    ctypes.CDLL(dep, mode=ctypes.RTLD_GLOBAL)

def load():
    loader = importlib.machinery.ExtensionFileLoader("trelvane_sdk._core", PATH)
    spec = importlib.util.spec_from_file_location("trelvane_sdk._core", PATH, loader=loader)
    return importlib.util.module_from_spec(spec)

def outcome(k):
    arm(k)
    try:
        load()
        return "loaded"
    except Exception as e:
        if isinstance(e, RuntimeError):  # a class that could not be made: its name and the failure
            return f"{type(e).__name__}: {e} (from {type(e.__cause__).__name__})"
        return type(e).__name__
    finally:
        arm(0)

# The classes of m that cannot make an instance: each is called, and only a missing argument or a class that has
# no constructor may stop it.
def unbuilt(m):
    left = []
    for name in m.__all__[7:]:
        try:
            getattr(m, name)(m.SdkFullConfig("key")) if name == "TrelvaneSdk" else getattr(m, name)()
        except TypeError as e:
            if str(e) != f"cannot create 'builtins.{name}' instances" and " missing " not in str(e):
                left.append(f"{name}: {e}")
    return left

for k in KS:
    begin(k)
    pid = os.fork()
    if pid == 0:
        first = outcome(k)
        try:
            second = unbuilt(load()) or "loaded"
        except Exception as e:
            second = f"{type(e).__name__}: {e}"
        print(json.dumps({"k": k, "first": first, "second": second}), flush=True)
        os._exit(0)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    if os.WEXITSTATUS(status) != 0:
        os._exit(os.WEXITSTATUS(status))
"""


def linked_libraries(path):
    """The shared libraries `path` needs, as the dynamic loader finds them (ldd)."""
    if shutil.which("ldd") is None:
        pytest.skip("no ldd")
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [line.split("=>")[1].split()[0] for line in out.splitlines() if "=> /" in line]


def test_a_failed_allocation_while_the_extension_loads_fails_that_import_only():
    """Nothing that can fail runs as the shared library loads: a failed allocation anywhere in the load ends that
    import with an exception (a class that could not be made is named, the failure as its cause), and the next import
    succeeds with every class whole: each can make an instance. The sweep reaches past the load's last allocation
    (every other k: a class made or not is decided by one allocation among several)."""
    from trelvane_sdk import _core
    first, last = 1, 6000
    rows, ended = alloc_fail.sweep(LOAD_CHILD, _core.__file__, json.dumps(linked_libraries(_core.__file__)),
                                   first=first, last=last, step=2, parts=4, timeout=600)
    assert [e["ending"] for e in ended if not alloc_fail.beyond_reach(e["signal"], e["stderr"])] == []
    assert [r["k"] for r in rows] == [k for k in range(first, last + 1, 2) if k not in {e["k"] for e in ended}]
    assert [(r["k"], r["second"]) for r in rows if r["second"] != "loaded"] == []
    seen = Counter(r["first"].split(":")[0] for r in rows)
    assert "MemoryError" in seen and "RuntimeError" in seen, seen
    prefix = "RuntimeError: An error occurred while initializing class "
    assert [r for r in rows if r["first"].startswith("RuntimeError") and
            not (r["first"].startswith(prefix) and r["first"].endswith(" (from MemoryError)"))] == []
    assert set(seen) <= {"loaded", "MemoryError", "RuntimeError", "TaskCrashError", "ImportError"}, seen
    # the last k values lie past the load: it completed with nothing made to fail
    assert all(r["first"] == "loaded" for r in rows[-20:]), seen


# Runs in the child, under the shim, with argv[1] an origin named "localhost" whose server ends each connection after
# one answer. Phase "count": prints the allocations of the first calls and of the second call (see below) once warmed
# up, and where each TLS handshake ended among them, for a few pairs (whether the two SDK objects share the load of
# the trusted certificates and the look-up, and the order of their handshakes, vary from pair to pair). Phase "sweep":
# for each k given, two new SDK objects make their first calls at once with the k-th allocation from then on made to
# fail, then the first of them a second call, on a new connection offering the session the first one kept; then,
# with nothing made to fail, that SDK object one more call (what broke the process would show in the next k's calls
# too). Prints {"k", "first", "second", "after"}.
NAMED_HOST_CHILD = """
import asyncio, json, sys
from trelvane_sdk._core import HttpConfig, KvStoreConfig, SdkFullConfig, TrelvaneSdk
URL, PHASE, TIMEOUT, PENDING_AFTER = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
COUNTS = 3

def kv():
    return TrelvaneSdk(SdkFullConfig("key", http=HttpConfig(timeout_secs=TIMEOUT),
                                     kvstore=KvStoreConfig(URL + "/kv/rest/v1/"))).kvstore

def get(c, key):
    return ended_as(lambda: c.get_set(key), PENDING_AFTER)

async def main():
    await get(kv(), "warm-up")
    if PHASE == "count":
        for _ in range(COUNTS):
            a, b = kv(), kv()
            counting()
            first = await asyncio.gather(get(a, "first-a"), get(b, "first-b"))
            n_first, ended_first = counted(), handshakes()
            counting()
            second = await get(a, "second")
            n_second, ended_second = counted(), handshakes()
            print(json.dumps({"first": n_first, "second": n_second, "result": [first, second],
                              "handshakes": ended_first + [n_first + n for n in ended_second]}), flush=True)
        return
    for k in json.loads(sys.argv[5]):
        begin(k)
        a, b = kv(), kv()
        arm(k)
        first = await asyncio.gather(get(a, "first-a"), get(b, "first-b"))
        second = await get(a, "second")
        arm(0)
        print(json.dumps({"k": k, "first": first, "second": second, "after": await get(a, "after")}), flush=True)

asyncio.run(main())
"""

# Where the k values fall. The first calls' allocations hold the test CA's load, then the look-up and the two
# handshakes, their hand-over, then over HTTP/1.1 curl's own connection and transfer; the second call's, a handshake
# that resumes the session over HTTP/2 (over HTTP/1.1, curl's next connection). Every SPARSE_STEP-th k over all, every
# DIAL_STEP-th from DIAL_FROM of the first calls to the end of the later dial's handshake, every RESUME_STEP-th over
# the second call over HTTP/2, and every k around the end of each handshake (where a dial hands over what it found).
SPARSE_STEP, DIAL_STEP, RESUME_STEP = 97, 23, 4
DIAL_FROM = 0.3
AROUND_HANDSHAKE = (-20, 30)
NAMED_HOST_CASES = [
    pytest.param(True, ssl.TLSVersion.TLSv1_2, id="h2-tls1.2"),
    pytest.param(True, ssl.TLSVersion.TLSv1_3, id="h2-tls1.3"),
    pytest.param(False, ssl.TLSVersion.TLSv1_2, id="http1-tls1.2"),
    pytest.param(False, ssl.TLSVersion.TLSv1_3, id="http1-tls1.3"),
]


def named_host_ks(counts: list[dict], http2: bool) -> list[int]:
    """The k values swept, from what the count phase printed."""
    total = max(c["first"] + c["second"] for c in counts)
    dials_end = max(c["handshakes"][1] for c in counts)  # the later of the two dials' handshakes
    ks = {*range(1, total + 1, SPARSE_STEP), *range(int(min(c["first"] for c in counts) * DIAL_FROM), dials_end,
                                                    DIAL_STEP)}
    for c in counts:
        if http2:
            ks |= set(range(c["first"] + 1, c["first"] + c["second"] + 1, RESUME_STEP))
        for end in c["handshakes"]:
            ks |= set(range(max(1, end + AROUND_HANDSHAKE[0]), end + AROUND_HANDSHAKE[1]))
    return sorted(ks)


@pytest.mark.parametrize("http2, tls_max", NAMED_HOST_CASES)
def test_a_failed_allocation_in_a_named_hosts_handshake_ends_only_its_connection(trusted_ca, tmp_path, monkeypatch,
                                                                                 http2, tls_max):
    """First calls of two new SDK objects to an origin named by a host name (its session kept under that name, the
    name and its addresses handed over with the connection), then a call that resumes the session: one failed
    allocation anywhere in them ends the calls of that connection attempt at most, never the process; no call
    outlives its time-out, and the SDK object's next call succeeds."""
    monkeypatch.setenv("SSL_CERT_DIR", str(tmp_path))  # the test CA alone: a short load
    with TlsH2Server(http2=http2, tls_max=tls_max, goaway_after=1 if http2 else None) as server:
        server.route("GET", "/kv/rest/v1/sets/", 200, GET_SET, close=not http2)
        args = (f"https://localhost:{server.port}", str(TIMEOUT_SECS), str(PENDING_AFTER))
        count = alloc_fail.run(NAMED_HOST_CHILD, args[0], "count", *args[1:], timeout=120)
        counts = [json.loads(line) for line in count.stdout.splitlines() if line.startswith("{")]
        assert counts, alloc_fail.ending(count.returncode, count.stderr)
        assert all(c["result"] == [["returned", "returned"], "returned"] for c in counts), counts
        if http2:  # each second call's connection resumed the session of its first
            assert list(server.session_reused.values()).count(True) == len(counts), server.session_reused
        assert all(len(c["handshakes"]) >= 3 for c in counts), counts  # the two dials' and the second call's
        ks = named_host_ks(counts, http2)
        rows, ended = alloc_fail.sweep(NAMED_HOST_CHILD, args[0], "sweep", *args[1:], ks=ks, parts=4, timeout=600)
    assert [e["ending"] for e in ended if not alloc_fail.beyond_reach(e["signal"], e["stderr"])] == []
    assert [r["k"] for r in rows] == [k for k in ks if k not in {e["k"] for e in ended}]
    outcomes = [(r["k"], o) for r in rows for o in [*r["first"], r["second"]]]
    assert [(k, o) for k, o in outcomes if o == "pending"] == [], "a call outlived its time-out"
    assert [(k, o) for k, o in outcomes if o not in ENDED] == []
    # the sweep reached the connection attempts: one failed, and the other call of the pair went on
    assert any(sorted(r["first"]) == ["ConnectionError", "returned"] for r in rows)
    assert [(r["k"], r["after"]) for r in rows if r["after"] != "returned"] == []
