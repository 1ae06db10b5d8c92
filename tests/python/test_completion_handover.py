"""Completion hand-overs: a loop whose posts block, or whose posting errors go to a standard error that blocks,
holds up its own outcomes only. Every outcome is still posted once, none for a cancelled future, never from the
loop's own thread, and every posting error is printed, in posting order."""

import asyncio
import re
import sys
import threading
import types

import pytest

from helpers import DEADLINE, sdk_for, wait_until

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
