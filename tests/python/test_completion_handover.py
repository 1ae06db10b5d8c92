"""Completion hand-overs: a loop whose posts block, or whose posting errors go to a standard error that blocks,
holds up its own outcomes only. Every outcome is still posted once, none for a cancelled future, never from the
loop's own thread, and every posting error is printed, in posting order (those beyond what may wait are counted).
Loops whose posts block never take the threads other loops need, completion recovers after a moment when no thread
could start, a loop whose posts are merely slow does not queue other loops' outcomes behind all of its own, and
many such loops never hold a quick loop's outcomes."""

import asyncio
import contextlib
import gc
import itertools
import json
import os
import re
import subprocess
import sys
import textwrap
import threading
import time
import types
import urllib.request
from pathlib import Path

import pytest

from helpers import DEADLINE, sdk_for, wait_until
from support import preload
from support.process import server_process

TESTS = str(Path(__file__).resolve().parent)
SLOW_THREAD_START = Path(__file__).resolve().parents[1] / "support" / "slow_thread_start.c"

HEALTHY_CALLS = 20


class PostingLoop(asyncio.SelectorEventLoop):
    """Records the thread of each post; a post waits on `gate` (when given) once it has begun, and a post to the
    loop once closed fails with an error numbered in posting order."""

    def __init__(self, name, gate=None):
        super().__init__()
        self.name, self.gate = name, gate
        self.entered = threading.Event()
        self.posts = []
        self._lock = threading.Lock()

    def call_soon_threadsafe(self, callback, *args, context=None):
        with self._lock:
            self.posts.append(threading.get_ident())
            n = len(self.posts)
        self.entered.set()
        if self.gate is not None:
            self.gate.wait()
        if self.is_closed():
            raise RuntimeError(f"post {n} to closed loop {self.name}")
        return super().call_soon_threadsafe(callback, *args, context=context)


class HeldStream:
    """A standard error whose writes wait on `gate` once the first has begun; keeps what was written."""

    def __init__(self, gate):
        self.gate, self.entered, self.text = gate, threading.Event(), []

    def write(self, text):
        self.entered.set()
        self.gate.wait()
        self.text.append(text)
        return len(text)

    def flush(self):
        pass

    def failures(self):
        """The posting errors printed, in order: (loop name, post number)."""
        return [(m[2], int(m[1])) for m in re.finditer(r"^RuntimeError: post (\d+) to closed loop (\w+)$",
                                                       "".join(self.text), re.M)]


@pytest.fixture
def make_loops(server):
    """`make(n, calls, gate)`: n slow loops (their posts held by `gate` when given) with `calls` calls each, every fifth
    cancelled, and a healthy loop with HEALTHY_CALLS; none of them runs, and the server holds every answer until
    `answer()`. The loops are closed after the test."""
    answers = threading.Event()
    server.route("GET", "/v0/endpoints/", 200, '{"error":"done"}', hold=answers)
    client = sdk_for(server.url).admin
    loops = []

    def make(n, calls, gate):
        def started(loop, calls, cancel_every=None):
            async def start():
                futs = [client.show_endpoint("x") for _ in range(calls)]
                for fut in futs[::cancel_every] if cancel_every else ():
                    fut.cancel()
                return futs

            loop.futs = loop.run_until_complete(start())
            loops.append(loop)
            return loop

        slow = [started(PostingLoop(f"slow{i}", gate), calls, 5) for i in range(n)]
        return slow, started(PostingLoop("healthy"), HEALTHY_CALLS)

    yield types.SimpleNamespace(make=make, answer=answers.set)
    answers.set()
    for loop in loops:
        loop.close()


# Many slow loops with few calls each: outcomes stop arriving while slow loops are still being met, so completion
# must go on behind each of them without a later outcome's help.
@pytest.mark.parametrize("n_slow, calls", [(1, 30), (8, 5)], ids=["one-slow-loop", "eight-slow-loops"])
@pytest.mark.parametrize("held", ["post", "print"])
def test_held_hand_over_holds_up_its_own_loop_only(make_loops, monkeypatch, held, n_slow, calls):
    gate = threading.Event()
    stream = HeldStream(gate)
    slow, healthy = make_loops.make(n_slow, calls, gate if held == "post" else None)
    posted = calls - len(range(0, calls, 5))  # outcomes of futures not cancelled
    if held == "print":
        for loop in slow:
            loop.close()
        monkeypatch.setattr(sys, "stderr", stream)
    try:
        make_loops.answer()  # every loop's outcomes arrive together
        # every slow loop's first post has begun and is held (on the gate, or printing its error) ...
        for event in [loop.entered for loop in slow] if held == "post" else [stream.entered]:
            assert event.wait(DEADLINE)
        # ... while the healthy loop gets every outcome
        wait_until(lambda: len(healthy.posts) == HEALTHY_CALLS, what="the healthy loop's posts")
        # still held: one post under way per slow loop, or nothing printed yet
        if held == "post":
            assert [len(loop.posts) for loop in slow] == [1] * n_slow
        else:
            assert stream.text == []
    finally:
        gate.set()

    outcomes = healthy.run_until_complete(asyncio.gather(*healthy.futs))
    assert [o.error for o in outcomes] == ["done"] * HEALTHY_CALLS
    if held == "post":
        for loop in slow:
            outcomes = loop.run_until_complete(asyncio.gather(*loop.futs, return_exceptions=True))
            assert [type(o).__name__ if i % 5 == 0 else o.error for i, o in enumerate(outcomes)] == \
                ["CancelledError" if i % 5 == 0 else "done" for i in range(calls)]
    else:
        wait_until(lambda: len(stream.failures()) >= n_slow * posted, what="every posting error printed")
        printed = stream.failures()
        assert len(printed) == n_slow * posted
        for loop in slow:
            assert [n for name, n in printed if name == loop.name] == list(range(1, posted + 1))
    main = threading.get_ident()
    for loop in [*slow, healthy]:
        assert len(loop.posts) == (HEALTHY_CALLS if loop is healthy else posted)
        assert main not in loop.posts


def test_errors_beyond_what_may_wait_are_counted(server, monkeypatch):
    """While standard error blocks, posting errors wait as text up to a bound; the errors met beyond it are counted,
    and the count is printed in their place, after the ones that waited."""
    calls, padding = 1000, "x" * 3000  # texts of about 3 MB in all
    gate = threading.Event()
    stream = HeldStream(gate)
    answers = threading.Event()
    server.route("GET", "/v0/endpoints/", 200, '{"error":"done"}', hold=answers)
    client = sdk_for(server.url).admin
    loop = PostingLoop(padding)

    async def start():
        return [client.show_endpoint("x") for _ in range(calls)]

    try:
        futs = loop.run_until_complete(start())
        loop.close()
        monkeypatch.setattr(sys, "stderr", stream)
        answers.set()
        wait_until(lambda: len(loop.posts) == calls, what="every post")
    finally:
        gate.set()
    # each printed error in posting order, the ones not printed counted where they would have been
    events = r"^RuntimeError: post (\d+) to closed loop x+$|^trelvane_sdk: (\d+) more errors not printed$"

    def accounted():
        seen = 0
        for printed, counted in re.findall(events, "".join(stream.text), re.M):
            if printed:
                assert int(printed) == seen + 1
            seen += 1 if printed else int(counted)
        return seen == calls

    wait_until(accounted, what="every posting error printed or counted")
    found = re.findall(events, "".join(stream.text), re.M)
    assert found[0] == ("1", "")
    assert any(counted for _, counted in found)
    assert all(not f.done() for f in futs)


@contextlib.contextmanager
def child(script, *args, env=None):
    """A child process running `script` with the tests folder and `args` as its arguments, in environment `env`
    (this one's when None)."""
    proc = subprocess.Popen([sys.executable, "-c", script, TESTS, *args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()


def line(proc):
    """The child's next line of output; fails with its standard error when it ended instead."""
    out = proc.stdout.readline()
    assert out, proc.stderr.read()[-4000:]
    return out.rstrip("\n")


CHILD_COMMON = textwrap.dedent("""
    import asyncio, resource, sys, threading
    sys.path.insert(0, sys.argv[1])
    from helpers import DEADLINE, sdk_for
    url = sys.argv[2]
    release = threading.Event()

    class Blocking(asyncio.SelectorEventLoop):
        \"\"\"A loop whose posts block until `release`; `entered` is set as one begins.\"\"\"
        entered = threading.Event()
        def call_soon_threadsafe(self, *args, **kwargs):
            Blocking.entered.set()
            release.wait()
            return super().call_soon_threadsafe(*args, **kwargs)

    async def call(client, timeout=None):
        try:
            return (await asyncio.wait_for(client.show_endpoint("ok"), timeout)).error
        except Exception as e:
            return type(e).__name__

    def blocked_loop(client, results):
        loop = Blocking()
        results.append(loop.run_until_complete(call(client)))
        loop.close()
""")

# Loops in threads of their own, each with one call whose post blocks; then a fresh loop, whose posts take the given
# time, makes five calls.
BLOCKED_LOOPS = CHILD_COMMON + textwrap.dedent("""
    import time
    client, n, post_time = sdk_for(url).admin, int(sys.argv[3]), float(sys.argv[4])
    held = []
    threads = [threading.Thread(target=blocked_loop, args=(client, held)) for _ in range(n)]
    for t in threads:
        t.start()

    class Fresh(asyncio.SelectorEventLoop):
        def call_soon_threadsafe(self, *args, **kwargs):
            time.sleep(post_time)
            return super().call_soon_threadsafe(*args, **kwargs)

    sys.stdin.readline()  # every call has been answered
    fresh, results = Fresh(), []
    while len(results) < 5 and "TimeoutError" not in results:
        results.append(fresh.run_until_complete(call(client, DEADLINE / 4)))
    print(results, flush=True)
    release.set()
    for t in threads:
        t.join(DEADLINE)
    print(held.count("none"), flush=True)
""")


@pytest.mark.parametrize("post_time", [0, 0.002], ids=["fresh-loop-quick", "fresh-loop-2ms-posts"])
def test_loops_whose_posts_block_leave_threads_for_the_others(server, post_time):
    """More loops than the blocking pool has threads block in their posts: a fresh loop's calls still complete, also
    when its own posts are slow (with no thread left to give it, it keeps to the shared path), and so do the blocked
    loops' once their posts return."""
    loops = 600
    server.route("GET", "/v0/endpoints/ok", 200, '{"error":"none"}')
    with child(BLOCKED_LOOPS, server.url, str(loops), str(post_time)) as proc:
        server.wait_for_requests(loops)
        proc.stdin.write("\n")
        proc.stdin.flush()
        assert line(proc) == str(["none"] * 5)
        assert line(proc) == str(loops)


# A loop's post blocks; while it is held, no thread can start for a moment (the address space is capped).
NO_THREAD = CHILD_COMMON + textwrap.dedent("""
    held, other = sdk_for(url).admin, sdk_for(url).admin
    t = threading.Thread(target=blocked_loop, args=(held, []))
    t.start()
    assert Blocking.entered.wait(DEADLINE)
    def vm_size():
        with open("/proc/self/status") as f:
            return next(int(row.split()[1]) * 1024 for row in f if row.startswith("VmSize"))
    loop = asyncio.new_event_loop()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + (4 << 20), hard))
    during = loop.run_until_complete(call(other, DEADLINE / 4))  # on the pool's spare thread: none can start
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print([during] + [loop.run_until_complete(call(other, DEADLINE / 4)) for _ in range(2)], flush=True)
    release.set()
    t.join(DEADLINE)
""")


@pytest.mark.parametrize("slow_starts", [False, True], ids=["threads-start-at-once", "each-thread-start-takes-50ms"])
def test_completion_recovers_once_threads_can_start(server, slow_starts):
    """The thread that hands outcomes over is held by a loop's post while no other thread can start: another loop's
    call completes on the pool's spare thread, and so do its calls once threads can start again, while the post is
    still held. Also where threads are slow to start: the spare is there before the task that holds a thread runs."""
    env = None
    if slow_starts:
        if (why := preload.available()) is not None:
            pytest.skip(why)
        env = dict(os.environ, LD_PRELOAD=preload.library(SLOW_THREAD_START), THREAD_START_DELAY_MS="50")
    server.route("GET", "/v0/endpoints/ok", 200, '{"error":"none"}')
    with child(NO_THREAD, server.url, env=env) as proc:
        assert line(proc) == str(["none"] * 3)


# Answers from a process of its own, so that the slow loop's arrive together, after 0.3 s; the other loop's call is
# made once the slow loop's posts have begun, and answered after 0.05 s.
class RecordingLoop(asyncio.SelectorEventLoop):
    """An event loop whose every post is appended to `order` (by the loop's name) and takes `post_time` seconds."""

    def __init__(self, name, post_time, order):
        super().__init__()
        self.name, self.post_time, self.order = name, post_time, order

    def call_soon_threadsafe(self, callback, *args, context=None):
        self.order.append(self.name)
        time.sleep(self.post_time)
        return super().call_soon_threadsafe(callback, *args, context=context)


SLOW_POSTS_SERVER = textwrap.dedent("""
    s.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', delay=0.3)
    s.route("GET", "/v0/endpoints/other", 200, '{"error":"other"}', delay=0.05)
""")


@pytest.mark.serial
def test_a_loop_slow_to_take_its_outcomes_does_not_queue_the_others_behind_them():
    """A loop whose every post takes 3 ms (under the stall mark) gets 300 outcomes at once; another loop's outcome
    that arrives behind them is posted long before the slow loop's last ones, and each loop gets every outcome."""
    slow_calls = 300
    order = []  # the loop of each post, in posting order

    slow, other = RecordingLoop("slow", 0.003, order), RecordingLoop("other", 0, order)
    try:
        with server_process(SLOW_POSTS_SERVER) as url:
            client = sdk_for(url).admin

            async def start(ids):
                return [client.show_endpoint(i) for i in ids]

            slow_futs = slow.run_until_complete(start(["slow"] * slow_calls))
            wait_until(lambda: len(order) >= 5, what="the slow loop's posts begun")
            other_futs = other.run_until_complete(start(["other"]))
            wait_until(lambda: len(order) == slow_calls + 1, what="every post")
        assert order.index("other") < slow_calls - 50
        assert [r.error for r in slow.run_until_complete(asyncio.gather(*slow_futs))] == ["slow"] * slow_calls
        assert [r.error for r in other.run_until_complete(asyncio.gather(*other_futs))] == ["other"]
    finally:
        slow.close()
        other.close()


MANY_SLOW_SERVER = textwrap.dedent("""
    s.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', delay=0.3)
    s.route("GET", "/v0/endpoints/other", 200, '{"error":"other"}')
""")


@pytest.mark.serial
def test_many_loops_each_a_little_slow_do_not_add_up_for_another_loop():
    """60 loops whose every post takes 4.5 ms (each under the stall mark) get one outcome each at about the same
    moment; a loop known to take its outcomes at once calls once their posts have begun: its outcome is posted long
    before the last slow loop's, and every loop gets its outcome."""
    n_slow = 60
    order = []  # the loop of each post, in posting order

    slow = [RecordingLoop("slow", 0.0045, order) for _ in range(n_slow)]
    other = RecordingLoop("other", 0, order)
    try:
        with server_process(MANY_SLOW_SERVER) as url:
            client = sdk_for(url).admin

            async def start(ids):
                return [client.show_endpoint(i) for i in ids]

            [warm] = other.run_until_complete(start(["other"]))
            assert other.run_until_complete(warm).error == "other"  # known as quick
            order.clear()
            slow_futs = [loop.run_until_complete(start(["slow"])) for loop in slow]
            wait_until(lambda: len(order) >= 3, what="the slow loops' posts begun")
            other_futs = other.run_until_complete(start(["other"]))
            wait_until(lambda: len(order) == n_slow + 1, what="every post")
        assert order.index("other") < n_slow - 20
        for loop, futs in zip(slow, slow_futs):
            assert [r.error for r in loop.run_until_complete(asyncio.gather(*futs))] == ["slow"]
        assert [r.error for r in other.run_until_complete(asyncio.gather(*other_futs))] == ["other"]
    finally:
        for loop in [*slow, other]:
            loop.close()


class PostsByThread:
    """Posts to slow loops counted by the thread that made them, with when each began."""

    def __init__(self):
        self._lock = threading.Lock()
        self.counts = {}
        self.begun = {}

    def count(self):
        with self._lock:
            tid = threading.get_ident()
            self.counts[tid] = self.counts.get(tid, 0) + 1
            self.begun.setdefault(tid, []).append(time.monotonic())

    def between(self, tid, start, end):
        """How many posts the thread `tid` began after `start` and before `end`."""
        with self._lock:
            return sum(start < t < end for t in self.begun.get(tid, ()))

    def of(self, tid):
        with self._lock:
            return self.counts.get(tid, 0)

    def snapshot(self):
        with self._lock:
            return dict(self.counts)


class SlowLoop(asyncio.SelectorEventLoop):
    """A loop whose every post takes `post_time` seconds; keeps how many posts it got and the most that were under
    way at once, and counts each post in `by_thread`."""

    def __init__(self, post_time, by_thread):
        super().__init__()
        self.post_time, self.posts, self.overlap, self._under_way = post_time, 0, 0, 0
        self.by_thread = by_thread
        self._lock = threading.Lock()

    def call_soon_threadsafe(self, callback, *args, context=None):
        self.by_thread.count()
        with self._lock:
            self.posts += 1
            self._under_way += 1
            self.overlap = max(self.overlap, self._under_way)
        time.sleep(self.post_time)
        with self._lock:
            self._under_way -= 1
        return super().call_soon_threadsafe(callback, *args, context=context)


class QuickLoop(asyncio.SelectorEventLoop):
    """A loop that takes its posts at once and notes, for each, how many slow posts its thread made since `mark()`,
    and which thread made it when."""

    def __init__(self, by_thread):
        super().__init__()
        self.by_thread, self.behind, self.posted, self._marked = by_thread, [], [], {}

    def mark(self):
        self._marked = self.by_thread.snapshot()

    def call_soon_threadsafe(self, callback, *args, context=None):
        tid = threading.get_ident()
        self.behind.append(self.by_thread.of(tid) - self._marked.get(tid, 0))
        self.posted.append((tid, time.monotonic()))
        return super().call_soon_threadsafe(callback, *args, context=context)


QUICK_SIDE_SERVER = textwrap.dedent("""
    s.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}')
    s.route("GET", "/v0/endpoints/quick", 200, '{"error":"quick"}')
""")

# Slow loops each make 3 calls at a time, 50 ms apart. Their posts, if one thread took them in turn, would hold a quick
# loop's result for 0.6-3 s.
SLOW_LOOPS = [(200, 0.001), (100, 0.002), (100, 0.010), (30, 0.010)]


@pytest.mark.serial
@pytest.mark.parametrize("new_loop_per_call", [False, True], ids=["one-quick-loop", "a-new-loop-per-call"])
@pytest.mark.parametrize("n_slow, post_time", SLOW_LOOPS, ids=[f"{n}-loops-{t * 1000:g}ms" for n, t in SLOW_LOOPS])
def test_loops_slow_to_take_their_outcomes_never_hold_a_quick_loops(n_slow, post_time, new_loop_per_call):
    """Many loops each a little slow in their posts keep making calls beside a quick loop (or beside a new loop for
    every call, known to nobody): no quick outcome waits behind a run of slow posts (the thread that posts it made
    fewer than one per slow loop while the call was under way, where one thread taking the slow posts in turn makes a
    pass of them, three per slow loop), and each slow loop gets every outcome once, posted by one thread at a time."""
    stop = threading.Event()
    by_thread = PostsByThread()
    slow = [SlowLoop(post_time, by_thread) for _ in range(n_slow)]
    made = [0] * n_slow
    wrong = []

    def rounds(i, client):
        async def run():
            while not stop.is_set():
                out = await asyncio.gather(*(client.show_endpoint("slow") for _ in range(3)), return_exceptions=True)
                made[i] += 3
                wrong.extend(o for o in out if getattr(o, "error", None) != "slow")
                await asyncio.sleep(0.05)
        slow[i].run_until_complete(run())

    with server_process(QUICK_SIDE_SERVER) as url:
        client = sdk_for(url).admin
        threads = [threading.Thread(target=rounds, args=(i, client)) for i in range(n_slow)]
        for t in threads:
            t.start()
        quick_loops, behind = [QuickLoop(by_thread)], []

        async def quick_call():
            return await client.show_endpoint("quick")

        try:
            wait_until(lambda: all(made), what="every slow loop's first round")
            for _ in range(200):
                if new_loop_per_call:
                    behind += quick_loops[-1].behind
                    quick_loops[-1].close()  # kept, closed: no loop reuses another's address
                    quick_loops.append(QuickLoop(by_thread))
                quick_loops[-1].mark()
                assert quick_loops[-1].run_until_complete(quick_call()).error == "quick"
            behind += quick_loops[-1].behind
        finally:
            stop.set()
            for t in threads:
                t.join(DEADLINE)
            for loop in quick_loops:
                loop.close()
    for loop in slow:
        loop.close()
    assert len(behind) >= 200 and max(behind) < n_slow, sorted(behind)[-5:]  # one thread in turn: 3 x n_slow
    assert wrong == []
    assert [loop.posts for loop in slow] == made
    assert {loop.overlap for loop in slow} == {1}


# A new loop's three calls ("crowd-LOOP-K", K = 0, 1, 2) are answered once all three have arrived, in order, 0.25 s
# apart, whatever order their connections came in; "quick-N" at once. With hundreds of threads in this process one let
# go may wait past the next one's turn, so the server keeps when each answer's write began and ended: GET /written
# tells them, per loop ("crowd") and per quick call ("quick").
CROWD_SERVER = textwrap.dedent("""
    import json, threading, time
    from support import Reply
    waiting, lock, plain_pick = {}, threading.Lock(), s.script.pick  # per loop: its answers' events, calls arrived
    written, plain_answer = {"crowd": {}, "quick": {}}, s._answer_http1

    def answer_in_order(events):
        for event in events:
            event.set()
            time.sleep(0.25)

    def pick(rec):
        if rec.path == "/written":
            with lock:
                return Reply(200, json.dumps(written))
        if rec.path.startswith("/v0/endpoints/quick-"):
            return Reply(200, '{"error":"quick"}', one_write=True)
        if not rec.path.startswith("/v0/endpoints/crowd-"):
            return plain_pick(rec)
        loop, k = rec.path.rsplit("-", 2)[1:]
        with lock:
            events, n = waiting.get(loop, ([threading.Event() for _ in range(3)], 0))
            waiting[loop] = events, n + 1
            if n + 1 == 3:
                threading.Thread(target=answer_in_order, args=(events,)).start()
        return Reply(200, f'{{"error":"crowd{k}"}}', hold=events[int(k)], one_write=True)

    class Timed:  # a connection whose writes are timed
        def __init__(self, sock):
            self.sock, self.times = sock, []

        def sendall(self, data):
            self.times.append(time.monotonic())
            self.sock.sendall(data)
            self.times.append(time.monotonic())

        def __getattr__(self, name):
            return getattr(self.sock, name)

    def answer(sock, rec, reply):
        kind, _, name = rec.path.removeprefix("/v0/endpoints/").partition("-")
        if kind not in written:
            return plain_answer(sock, rec, reply)
        timed = Timed(sock)
        try:
            return plain_answer(timed, rec, reply)
        finally:
            with lock:
                if kind == "quick":
                    written["quick"][name] = timed.times[:1] + timed.times[-1:]
                else:
                    loop, k = name.split("-")
                    written["crowd"].setdefault(loop, [None] * 3)[int(k)] = timed.times[:1] + timed.times[-1:]

    s.script.pick = pick
    s._answer_http1 = answer
""")


def written_order(writes, apart=0.05):
    """A loop's answers in the order the server wrote them, from each write's [began, ended]; None when a write began
    less than `apart` seconds after the one before it ended (the client may have read both at one look)."""
    order = sorted(range(3), key=lambda k: writes[k][0])
    if any(writes[b][0] - writes[a][1] < apart for a, b in zip(order, order[1:])):
        return None
    return [f"crowd{k}" for k in order]


# New loops, each with three calls answered in turn, started within `spread` seconds: a round of quick ones (their
# addresses free again once they end), then three rounds of slow ones. One thread taking the new loops' first posts in
# turn would post the quick loop's outcome behind tens of them.
CROWDS = [(200, 0.010, 0.1), (300, 0.005, 0.1), (400, 0.002, 0.2)]


@pytest.mark.serial
@pytest.mark.parametrize("n_new, post_time, spread", CROWDS,
                         ids=[f"{n}-new-loops-{t * 1000:g}ms-within-{s:g}s" for n, t, s in CROWDS])
def test_a_crowd_of_new_loops_never_holds_a_quick_loops_outcome(n_new, post_time, spread):
    """Crowds of new loops, their posts slow, start beside a loop known to take its outcomes at once, which calls in
    turn while they run: no quick outcome waits behind the new loops' first posts (the thread that posts it began at
    most a few slow posts once the server had written the answer), and each new loop gets its outcomes once, in the
    order they came (where the server's writes tell it), posted by one thread at a time."""
    by_thread = PostsByThread()
    quick = QuickLoop(by_thread)
    rounds = []

    def crowd(client, post_time, name):
        # the quick round's posts are not counted: those loops join the quick one's path
        loops = [SlowLoop(post_time, by_thread if post_time else PostsByThread()) for _ in range(n_new)]
        done = [None] * n_new

        def run(i):
            async def calls():
                futs = [client.show_endpoint(f"crowd-{name}{i}-{k}") for k in range(3)]
                return [(await f).error for f in asyncio.as_completed(futs)]
            try:
                done[i] = loops[i].run_until_complete(calls())
            finally:
                loops[i].close()

        threads = [threading.Thread(target=run, args=(i,)) for i in range(n_new)]
        for t in threads:
            t.start()
            time.sleep(spread / n_new)
        return loops, done, threads

    calls = itertools.count()  # the quick loop posts once per call, in turn: its Nth post is of "quick-N"

    async def quick_call():
        return (await client.show_endpoint(f"quick-{next(calls)}")).error

    with server_process(CROWD_SERVER) as url:
        client = sdk_for(url).admin
        try:
            for name, post_time in enumerate((0, post_time, post_time, post_time)):
                for _ in range(5):  # known to be quick
                    assert quick.run_until_complete(quick_call()) == "quick"
                first = len(quick.posted)
                loops, done, threads = crowd(client, post_time, f"r{name}x")
                while any(t.is_alive() for t in threads):
                    assert quick.run_until_complete(quick_call()) == "quick"
                for t in threads:
                    t.join(DEADLINE)
                rounds.append((range(first, len(quick.posted)), {(loop.posts, loop.overlap) for loop in loops}, done))
                del loops
                gc.collect()  # the round's loops are gone: a new one may take an address of theirs
            with urllib.request.urlopen(url + "/written", timeout=DEADLINE) as answer:
                written = json.load(answer)
        finally:
            quick.close()
    assert len(quick.posted) == next(calls)
    for name, (quick_calls, posts, done) in enumerate(rounds):
        behind = [by_thread.between(tid, written["quick"][str(n)][1], posted) for n in quick_calls
                  for tid, posted in [quick.posted[n]]]
        assert len(behind) >= 5 and max(behind) <= 5, (name, sorted(behind)[-5:])
        orders = [written_order(written["crowd"][f"r{name}x{i}"]) for i in range(n_new)]
        assert [(i, got) for i, (order, got) in enumerate(zip(orders, done)) if order and got != order] == []
        assert [sorted(got) for got in done] == [["crowd0", "crowd1", "crowd2"]] * n_new
        assert orders.count(None) <= n_new // 2, orders.count(None)  # the server's turns held, mostly
        assert posts == {(3, 1)}
