"""Collection: event loops their threads leave behind, stopped or closed, with calls never awaited whose outcomes were
posted before the loop stopped, after it, or both. Once the outcomes are posted nothing of ours keeps a loop, a
future or a result alive: the garbage collector frees them as it does loops no call of ours ever touched, and the
process gets its descriptors back. A future kept pending after its call ended holds nothing of its SDK object."""

import asyncio
import gc
import json
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

from helpers import DEADLINE, sdk_for, wait_until
from support.process import server_process

TESTS = str(Path(__file__).resolve().parent)
LOOPS = 12

# "later" is answered once GET /release came.
SERVER = textwrap.dedent("""
    import threading
    from support import Reply
    released, plain_pick = threading.Event(), s.script.pick

    def pick(rec):
        if rec.path == "/release":
            released.set()
            return Reply(200, "{}")
        return plain_pick(rec)

    s.script.pick = pick
    s.route("GET", "/v0/endpoints/now", 200, '{"error":"now"}')
    s.route("GET", "/v0/endpoints/later", 200, '{"error":"later"}', hold=released)
""")

# Each of LOOPS threads runs a loop until its first calls are done, then ends, its loop stopped or closed. The calls
# answered "now" are posted while the loop runs; those answered "later" once every loop has ended. Prints what is
# left, and how many posts a closed loop refused (reported on standard error by a thread of the SDK's: the count is
# taken once the number expected were printed, or at the deadline). The descriptors are counted with no connection
# open to the server, before and after.
CHILD = textwrap.dedent("""
    import asyncio, gc, json, os, sys, threading, time, urllib.request, weakref
    sys.path.insert(0, sys.argv[1])
    from helpers import DEADLINE, sdk_for, tcp_sockets, wait_until
    url, ending, calls, loops = sys.argv[2], sys.argv[3], sys.argv[4].split(","), int(sys.argv[5])
    port = int(url.rsplit(":", 1)[1])
    refusal = "RuntimeError: Event loop is closed"
    expected = loops * calls.count("later") if ending == "closed" else 0

    class Tee:  # standard error, its text kept
        def __init__(self, out):
            self.out, self.text = out, []

        def write(self, s):
            self.text.append(s)
            return self.out.write(s)

        def __getattr__(self, name):
            return getattr(self.out, name)
    sys.stderr = err = Tee(sys.stderr)

    async def warm():  # opens the runtime's own descriptors; the SDK object and its connection go with the call
        return (await sdk_for(url).admin.show_endpoint("now")).error
    assert asyncio.run(warm()) == "now"
    gc.collect()
    wait_until(lambda: tcp_sockets(port) == 0, timeout=DEADLINE / 4, what="the warm-up's connection closed")
    fds = len(os.listdir("/proc/self/fd"))
    left = []  # weak references to each loop and each future

    def run():
        loop = asyncio.new_event_loop()

        async def main():
            client = sdk_for(url).admin
            futs = [client.show_endpoint(c) for c in calls]
            left.extend(weakref.ref(f) for f in futs)
            now = [f for f, c in zip(futs, calls) if c == "now"]
            await (asyncio.wait(now) if now else asyncio.sleep(0.05))

        loop.run_until_complete(main())
        left.append(weakref.ref(loop))
        if ending == "closed":
            loop.close()

    threading.excepthook = lambda args: os._exit(3)
    threads = [threading.Thread(target=run) for _ in range(loops)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    urllib.request.urlopen(url + "/release", timeout=DEADLINE).read()
    end = time.monotonic() + DEADLINE / 2
    while (alive := sum(r() is not None for r in left)) and time.monotonic() < end:
        time.sleep(0.05)
        gc.collect()
    while (extra := len(os.listdir("/proc/self/fd")) - fds) and time.monotonic() < end:
        time.sleep(0.05)
    while (refused := "".join(err.text).count(refusal)) < expected and time.monotonic() < end:
        time.sleep(0.05)
    print(json.dumps({"alive": alive, "extra_fds": extra, "refused": refused}), flush=True)
""")

POSTED = {"before-it-stopped": "now,now", "after-it-stopped": "later,later", "before-and-after": "now,later,later"}


@pytest.mark.parametrize("posted", list(POSTED), ids=list(POSTED))
@pytest.mark.parametrize("ending", ["left-stopped", "closed"])
def test_loops_left_behind_are_collected_with_their_futures(ending, posted):
    calls = POSTED[posted].split(",")
    with server_process(SERVER) as url:
        proc = subprocess.run([sys.executable, "-c", CHILD, TESTS, url, ending, POSTED[posted], str(LOOPS)],
                              capture_output=True, text=True, timeout=2 * DEADLINE)
    assert proc.returncode == 0, proc.stderr[-3000:]
    # a closed loop refuses the posts that come after it stopped; each is reported once
    refused = LOOPS * calls.count("later") if ending == "closed" else 0
    assert json.loads(proc.stdout) == {"alive": 0, "extra_fds": 0, "refused": refused}, proc.stderr[-3000:]


@pytest.mark.parametrize("ending", ["closed", "left-stopped"])
def test_futures_kept_past_their_loop_hold_nothing_of_their_sdk_object(server, ending):
    """Calls on a loop that ends before they are answered (closed, or left stopped): the caller keeps their futures,
    which stay pending, and drops the SDK object; once the calls end, every connection they opened closes (long
    before the idle close time)."""
    calls = 16
    release = threading.Event()  # the answers go once the loop has ended
    server.route("GET", "/v0/endpoints/later", 200, '{"error":"later"}', hold=release)
    loop = asyncio.new_event_loop()

    async def start():
        client = sdk_for(server.url).admin
        futs = [client.show_endpoint("later") for _ in range(calls)]
        await asyncio.sleep(0.1)
        return futs

    try:
        futs = loop.run_until_complete(start())
        if ending == "closed":
            loop.close()
        gc.collect()
        server.wait_for_requests(calls)
        release.set()
        wait_until(lambda: server.open_connections == 0, timeout=DEADLINE / 3, what="every connection closed")
        assert server.connections == calls
        assert not any(f.done() for f in futs)
    finally:
        loop.close()
