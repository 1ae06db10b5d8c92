"""Host-name look-ups, over both transports and for proxy names: a look-up that never answers ends its own call at
its time-out and holds up no other SDK object's calls; look-ups run side by side up to the runtime's bound, one SDK
object holding at most half of it; identical names in flight share one look-up; a name that has no address fails its
call; the addresses found reach the connection whole (an IPv6 scope, a name beginning with "-") and serve the pool's
later connections; a name that moved is looked up again when its kept addresses refuse; an HTTPS origin that
chooses HTTP/1.1 is looked up once."""

import json
import os
import socket
from pathlib import Path

import pytest

from support import alloc_fail, preload

SHIM = Path(__file__).resolve().parents[1] / "support" / "slow_lookup.c"
STALL_SECS = 30  # a look-up that never answers: far beyond every time-out here
TIMEOUT_SECS = 1
CHAINS = b'{"data": [{"slug": "eth"}]}'

pytestmark = pytest.mark.skipif(preload.available() is not None, reason=str(preload.available()))

# In a child with slow_lookup.c preloaded: a healthy loopback server, a forward proxy, an HTTPS server choosing
# HTTP/1.1 (certified for 127.0.0.1 and alpn.slow.test) and a server whose answers redirect each request to the next
# URL of the plan's "redirect_to" (one SDK object's calls to many names); when the plan asks, a server (or proxy) at
# 127.0.0.2 that "moves" to 127.0.0.3 (or, "gone", just stops), and one at a link-local IPv6 address. The calls of the plan argv[2] (URLs
# with {server}, {proxy}, {tls}, {hub}, {moved} and {scoped} for those ports, {ca} for the test CA) are made on SDK
# objects of their own (or on the first call's), all at once (or the first alone, then the move, then the others at
# once), while another SDK object calls the healthy server one call after another until they have ended and for a
# second more (with "fresh": each of those calls on a new SDK object, by a name). Prints each call's outcome and
# time, the other calls', the look-ups begun of the names asked, and the most ".stall.test" look-ups under way at
# once.
CHILD = """
import asyncio, ctypes, json, os, ssl, sys, tempfile, time
sys.path[:0] = [sys.argv[1], os.path.join(sys.argv[1], "python")]
from helpers import sdk_for
from support import ForwardProxy, RecordingServer, TlsH2Server, loopback_ca
CHAINS = b'{"data": [{"slug": "eth"}]}'
plan = json.loads(sys.argv[2])
server, proxy, tls, hub = RecordingServer(), ForwardProxy(), TlsH2Server(http2=False), RecordingServer()
ca = loopback_ca()
tls.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ca.ca.issue_cert("alpn.slow.test", "127.0.0.1").configure_cert(tls.context)
tls.context.set_alpn_protocols(["http/1.1"])
for s in (server, proxy, tls, hub):
    s.start()
server.route(None, "/", 200, CHAINS, delay=plan.get("delay", 0))
tls.route(None, "/", 200, CHAINS)
ports = {"server": server.port, "proxy": proxy.port, "tls": tls.port, "hub": hub.port, "ca": ca.pem_path}
MOVING = {"server": RecordingServer, "proxy": ForwardProxy}
moved = None
if plan.get("moved"):
    os.environ["MOVED_FILE"] = os.path.join(tempfile.mkdtemp(), "moved")
    def place(kind, host, port=0):
        s = MOVING[kind]().start((host, port))
        if kind == "server":
            s.route(None, "/", 200, CHAINS)
        with open(os.environ["MOVED_FILE"], "w") as f:
            f.write(host)
        return s
    moved = place(plan["moved"], "127.0.0.2")
    ports["moved"] = moved.port
if plan.get("scoped"):
    addr, scope = plan["scoped"]
    scoped = RecordingServer().start((addr, 0, 0, scope))
    scoped.route(None, "/", 200, CHAINS)
    ports["scoped"] = scoped.port
def fill(text):
    for k, v in ports.items():
        text = text.replace("{" + k + "}", str(v))
    return text
for url in plan.get("redirect_to", []):
    hub.enqueue(302, headers=[("Location", fill(url))])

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
        if moved is not None:
            moved.stop()  # its kept connections closed with it
            if not plan.get("gone"):
                place(plan["moved"], "127.0.0.3", moved.port)
        return first + await asyncio.gather(*[timed(s.admin.list_chains()) for s in sdks[len(first):]])
    own = asyncio.ensure_future(calls())
    others, ended = [], None
    while ended is None or time.monotonic() < ended + 1:
        if plan.get("fresh"):
            others.append(await timed(sdk_for(f"http://fresh.loop.test:{server.port}", timeout_secs=60)
                                      .admin.list_chains()))
        else:
            others.append(await timed(other.admin.list_chains()))
        await asyncio.sleep(0.02)
        if ended is None and own.done():
            ended = time.monotonic()
    shim = ctypes.CDLL(None)
    shim.lookups_of.argtypes = [ctypes.c_char_p]
    print(json.dumps({"own": own.result(), "others": others, "peak": shim.peak_stalls(),
                      "lookups": {n: shim.lookups_of(n.encode()) for n in plan.get("count", [])},
                      "proxied": len(proxy.requests)}), flush=True)

asyncio.run(main())
"""


def run_child(plan: dict) -> dict:
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["STALL_SECS"] = str(STALL_SECS)
    if LINK_LOCAL:
        env["SCOPED_ADDR"] = f"{LINK_LOCAL[0]}%{LINK_LOCAL[1]}"
    tests = str(Path(__file__).resolve().parents[1])
    proc = preload.run(SHIM, CHILD, tests, json.dumps(plan), env=env, timeout=120)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout.splitlines()[-1])


def link_local() -> tuple[str, str, int] | None:
    """A link-local IPv6 address of this machine's: (address, interface name, interface index); None when none."""
    try:
        with open("/proc/net/if_inet6") as f:
            for line in f:
                hexaddr, index, _, _, _, name = line.split()
                if hexaddr.startswith("fe80"):
                    return socket.inet_ntop(socket.AF_INET6, bytes.fromhex(hexaddr)), name, int(index, 16)
    except OSError:
        pass
    return None


LINK_LOCAL = link_local()
LOOKUP_THREADS = 512  # look-ups under way at once, all SDK objects together
SHARE = LOOKUP_THREADS // 2  # of them, one SDK object's


def one_object(urls: list[str]) -> dict:
    """One SDK object's calls, each redirected to the next of `urls`."""
    return {"calls": ["http://127.0.0.1:{hub}"] * len(urls), "redirect_to": urls, "one_sdk": True}

# Calls whose look-ups never answer; "fresh": while they wait, new SDK objects' calls by name are served; "bound":
# the most look-ups under way at once.
HOSTILE = {
    "http origin": {"calls": ["http://api.stall.test:9"], "fresh": True},
    "proxy name": {"calls": ["http://127.0.0.1:{server}"], "env": {"HTTP_PROXY": "http://proxy.stall.test:3128"},
                   "fresh": True},
    "https origins": {"calls": [f"https://n{i}.stall.test:9" for i in range(600)], "bound": LOOKUP_THREADS},
    "http origins": {"calls": [f"http://n{i}.stall.test:9" for i in range(200)], "fresh": True},
    "64 names, one object": dict(one_object([f"http://n{i}.stall.test:9/" for i in range(64)]), fresh=True),
    "300 names, one object": dict(one_object([f"http://n{i}.stall.test:9/" for i in range(300)]), fresh=True,
                                  bound=SHARE),
    "300 https names, one object": dict(one_object([f"https://n{i}.stall.test:9/" for i in range(300)]), fresh=True,
                                        bound=SHARE),
    "one name, http": {"calls": ["http://same.stall.test:9"] * 50, "count": ["same.stall.test"], "fresh": True},
    "one name, https": {"calls": ["https://same.stall.test:9"] * 50, "count": ["same.stall.test"], "fresh": True},
}


@pytest.mark.timed
@pytest.mark.parametrize("row", HOSTILE, ids=str)
def test_a_look_up_that_never_answers_costs_only_its_own_calls(row):
    """Each call ends with TimeoutError at its time-out, long before the look-up would end; other SDK objects' calls
    go on meanwhile, none held until the look-ups end, their names looked up at once while the bound allows; the
    look-ups under way stay within the bound and one object's share; one name is looked up once."""
    out = run_child(dict(HOSTILE[row], timeout=TIMEOUT_SECS))
    outcomes = {r for r, _ in out["own"]}
    assert outcomes == {"TimeoutError"}
    assert max(d for _, d in out["own"]) < TIMEOUT_SECS + 4
    assert {r for r, _ in out["others"]} == {"ok"}
    assert max(d for _, d in out["others"]) < STALL_SECS / 3
    assert out["peak"] <= HOSTILE[row].get("bound", LOOKUP_THREADS)
    for name, n in out["lookups"].items():
        assert n == 1, name


# Names of the shim's that answer: ".loop.test" is 127.0.0.1 (".slow.test" too, after 2 s), ".none.test" has no
# address, ".scoped.test" a link-local IPv6 address of this machine's with its scope, ".moved.test" 127.0.0.2 until
# the move, then 127.0.0.3. Unless a row says otherwise, its calls go on one SDK object, the first alone, then the
# others at once, each answered after 0.3 s: all but one of them need a new connection.
ANSWERED = {
    "http origin": ({"calls": ["http://api.loop.test:{server}"] * 4, "count": ["api.loop.test"]}, "ok"),
    "proxy name": ({"calls": ["http://127.0.0.1:{server}"] * 4, "env": {"HTTP_PROXY": "http://proxy.loop.test:{proxy}"},
                    "count": ["proxy.loop.test"]}, "ok"),
    "http origin, no address": ({"calls": ["http://api.none.test:9"]}, "ConnectionError"),
    "https origin, no address": ({"calls": ["https://api.none.test:9"]}, "ConnectionError"),
    "proxy name, no address": ({"calls": ["http://127.0.0.1:{server}"],
                                "env": {"HTTP_PROXY": "http://proxy.none.test:3128"}}, "ConnectionError"),
    "origin name beginning with -": ({"calls": ["http://-x.loop.test:{server}"] * 4, "count": ["-x.loop.test"]}, "ok"),
    "proxy name beginning with -": ({"calls": ["http://127.0.0.1:{server}"] * 4,
                                     "env": {"HTTP_PROXY": "http://-p.loop.test:{proxy}"},
                                     "count": ["-p.loop.test"]}, "ok"),
    "scoped IPv6 origin": ({"calls": ["http://ll.scoped.test:{scoped}"] * 4, "scoped": True,
                            "count": ["ll.scoped.test"]}, "ok"),
    "moved origin": ({"calls": ["http://mv.moved.test:{moved}"] * 4, "moved": "server"}, "ok"),
    "moved proxy": ({"calls": ["http://127.0.0.1:{server}"] * 4, "env": {"HTTP_PROXY": "http://mp.moved.test:{moved}"},
                     "moved": "proxy"}, "ok"),
    "slow names, an object each": ({"calls": [f"http://s{i}.slow.test:{{server}}" for i in range(300)],
                                    "one_sdk": False, "first_alone": False, "delay": 0, "timeout": 8,
                                    "count": ["s0.slow.test", "s299.slow.test"]}, "ok"),
    "slow names, one object": (dict(one_object([f"http://s{i}.slow.test:{{server}}/" for i in range(300)]),
                                    first_alone=False, delay=0, timeout=8, count=["s0.slow.test", "s299.slow.test"]),
                               "ok"),
    "https origin choosing http/1.1, slow name": ({"calls": ["https://alpn.slow.test:{tls}"], "delay": 0, "timeout": 3,
                                                   "env": {"SSL_CERT_FILE": "{ca}"}, "count": ["alpn.slow.test"]},
                                                  "ok"),
    "https origin choosing http/1.1, slow proxy name": ({"calls": ["https://127.0.0.1:{tls}"], "delay": 0, "timeout": 3,
                                                         "env": {"SSL_CERT_FILE": "{ca}",
                                                                 "HTTPS_PROXY": "http://p.slow.test:{proxy}"},
                                                         "count": ["p.slow.test"]}, "ok"),
}


@pytest.mark.timed
@pytest.mark.parametrize("row", ANSWERED, ids=str)
def test_answered_look_ups(row):
    """A name that resolves serves its call (one beginning with "-", one whose address has a scope, hundreds side by
    side within their time-out), and its look-up serves the new connections of the pool that follow it, or the
    HTTP/1.1 connections of an origin that chose HTTP/1.1 on the connection the look-up was made for; a name that
    moved serves every call, its kept addresses refusing; a name without an address fails its call with
    ConnectionError at once."""
    plan, outcome = ANSWERED[row]
    if plan.get("scoped"):
        if LINK_LOCAL is None:
            pytest.skip("this machine has no link-local IPv6 address")
        plan = dict(plan, scoped=[LINK_LOCAL[0], LINK_LOCAL[2]])
    out = run_child(dict(dict(timeout=20, one_sdk=True, first_alone=True, delay=0.3), **plan))
    assert [r for r, _ in out["own"]] == [outcome] * len(plan["calls"])
    assert max(d for _, d in out["own"]) < 10
    for name, n in out["lookups"].items():
        assert n == 1, name
    if "proxy.loop.test" in plan.get("count", []) or "-p.loop.test" in plan.get("count", []):
        assert out["proxied"] == len(plan["calls"])


# A name whose server (or proxy) went away and whose addresses stay the same: the first call is served, the second
# is refused at the kept addresses, looks the name up again once, is refused again and fails.
GONE = {
    "origin": {"calls": ["http://gone.moved.test:{moved}"] * 2, "moved": "server", "count": ["gone.moved.test"]},
    "proxy": {"calls": ["http://127.0.0.1:{server}"] * 2, "env": {"HTTP_PROXY": "http://gone.moved.test:{moved}"},
              "moved": "proxy", "count": ["gone.moved.test"]},
}


@pytest.mark.timed
@pytest.mark.parametrize("row", GONE, ids=str)
def test_kept_addresses_that_refuse_are_looked_up_again_once(row):
    """A refused connection to kept addresses costs the call one more look-up of the name, never more; the call then
    fails with ConnectionError, well before its time-out."""
    out = run_child(dict(GONE[row], gone=True, timeout=20, one_sdk=True, first_alone=True))
    assert [r for r, _ in out["own"]] == ["ok", "ConnectionError"]
    assert max(d for _, d in out["own"]) < 10
    assert out["lookups"] == {"gone.moved.test": 2}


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
        begin(k)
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
    rows, beyond, k = [], [], first
    while k < last:
        proc = preload.run((alloc_fail.SOURCE, SHIM), alloc_fail.PRELUDE + ALLOC_CHILD, tests, args[0], str(k),
                           str(last), *args[1:], env=env, timeout=900)
        rows += [json.loads(line) for line in proc.stdout.splitlines() if line.startswith("[")]
        if proc.returncode == 0:
            break
        # a child may end where no code of ours runs (a thread started at that k); the sweep goes on past that k
        assert alloc_fail.ended_beyond_reach(proc), proc.stderr[-3000:]
        k = (rows[-1][0] if rows and rows[-1][0] >= k else k - 1) + 1
        beyond.append(k)
        k += 1
    assert len(rows) + len(beyond) == last - first and len(beyond) <= 3, (beyond, proc.stderr[-3000:])
    assert [k for k, first_call, _ in rows if first_call not in ENDED] == []
    assert [k for k, _, later in rows if later != ["returned", "returned"]] == []
