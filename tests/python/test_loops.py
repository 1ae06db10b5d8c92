"""Event loops and threads: operations from several loops at once, a loop closed under running operations, and
the interpreter exiting while operations run, complete, or are being started."""

import asyncio
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from helpers import DEADLINE, held_until_file, sdk_for
from trelvane_sdk._core import ApiError

THREADS = 4
PER_THREAD = 100


@pytest.fixture
def routes(server):
    """"slow" answers after 0.3 s, "fast" at once; "t{n}" and "t{n}-missing" name a thread's own replies."""
    server.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', delay=0.3)
    server.route("GET", "/v0/endpoints/fast", 200, '{"error":"fast"}')
    for n in range(THREADS):
        server.route("GET", f"/v0/endpoints/t{n}", 200, f'{{"error":"t{n}"}}')
        server.route("GET", f"/v0/endpoints/t{n}-missing", 404, f"t{n}")
    return server


def test_loops_in_threads_get_their_own_outcomes(routes):
    shared = sdk_for(routes.url).admin
    ready = threading.Barrier(THREADS)

    def worker(n):
        own = sdk_for(routes.url).admin

        async def main():
            me, ran_on = threading.get_ident(), set()
            ready.wait()
            futs = []
            for i in range(PER_THREAD):
                fut = (shared if i % 2 else own).show_endpoint(f"t{n}-missing" if i % 5 == 0 else f"t{n}")
                fut.add_done_callback(lambda _: ran_on.add(threading.get_ident()))
                futs.append(fut)
            outcomes = await asyncio.gather(*futs, return_exceptions=True)
            return outcomes, ran_on == {me}

        return asyncio.run(main())

    with ThreadPoolExecutor(THREADS) as pool:
        results = list(pool.map(worker, range(THREADS)))
    for n, (outcomes, on_own_thread) in enumerate(results):
        assert on_own_thread
        for i, out in enumerate(outcomes):
            if i % 5 == 0:
                assert type(out) is ApiError and (out.status, out.body) == (404, f"t{n}")
            else:
                assert out.error == f"t{n}"
    assert len(routes.requests) == THREADS * PER_THREAD


def test_outcomes_arriving_while_the_loop_is_stopped_are_set_when_it_runs_again(routes):
    client = sdk_for(routes.url).admin
    loop = asyncio.new_event_loop()
    try:
        async def burst():
            futs = [client.show_endpoint("fast") for _ in range(300)]
            await asyncio.wait(futs, return_when=asyncio.FIRST_COMPLETED)
            return futs

        futs = loop.run_until_complete(burst())
        time.sleep(0.5)  # the rest complete and queue up for the stopped loop
        outcomes = loop.run_until_complete(asyncio.wait_for(asyncio.gather(*futs), DEADLINE))
        assert [o.error for o in outcomes] == ["fast"] * 300

        async def one():  # and the loop keeps taking outcomes afterwards
            return await client.show_endpoint("t0")

        assert loop.run_until_complete(one()).error == "t0"
    finally:
        loop.close()


def run_script(body, url):
    """Runs `body` in a fresh interpreter with `client` (an admin client on `url`); (returncode, out, err)."""
    head = textwrap.dedent(f"""
        import asyncio, sys, threading, time
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        from helpers import sdk_for
        client = sdk_for({url!r}).admin
    """)
    proc = subprocess.run([sys.executable, "-c", head + textwrap.dedent(body)], capture_output=True, text=True,
                          timeout=2 * DEADLINE)
    return proc.returncode, proc.stdout, proc.stderr


def closed_loop_reports(stderr):
    """How many posting errors `stderr` holds; anything else in it fails the test."""
    first, *reports = stderr.split("Traceback (most recent call last):\n")
    assert first == "", stderr
    for report in reports:
        *frames, last = report.splitlines()
        assert last == "RuntimeError: Event loop is closed", stderr
        assert all(line.startswith("  ") for line in frames), stderr
    return len(reports)


# standard error counting the posting errors written through it: `reports.wait(n)` returns once there are n
COUNTED_REPORTS = textwrap.dedent("""
    from helpers import CountedReports
    sys.stderr = reports = CountedReports(sys.stderr)
""")


def test_loop_closed_with_operations_in_flight(routes, tmp_path):
    closed = tmp_path / "closed"
    routes.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', hold=held_until_file(closed))
    code, out, err = run_script(COUNTED_REPORTS + f"closed = {str(closed)!r}\n" + textwrap.dedent("""
        loop = asyncio.new_event_loop()
        async def start():
            return [client.show_endpoint("slow") for _ in range(20)]
        futs = loop.run_until_complete(start())
        loop.close()
        async def later():  # the same client keeps working on another loop
            return [r.error for r in await asyncio.gather(*(client.show_endpoint("fast") for _ in range(5)))]
        print(asyncio.run(later()))
        open(closed, "w").close()  # the slow replies come now
        reports.wait(20)  # each completion finds its loop closed
        print("pending", sum(not f.done() for f in futs))
    """), routes.url)
    assert code == 0, err
    assert out == "['fast', 'fast', 'fast', 'fast', 'fast']\npending 20\n"
    assert closed_loop_reports(err) == 20


EXITS = {
    # asyncio.run closes its loop and the interpreter exits before the replies arrive
    "loop-closed-by-run": """
        async def main():
            futs = [client.show_endpoint("slow") for _ in range(200)]
            await asyncio.sleep(0.05)
        asyncio.run(main())
    """,
    # the loop stays open, never to run again
    "loop-left-open": """
        loop = asyncio.new_event_loop()
        async def main():
            futs = [client.show_endpoint("slow") for _ in range(200)]
            await asyncio.sleep(0.05)
        loop.run_until_complete(main())
    """,
    # exit as soon as the first of many operations completes, the rest completing meanwhile
    "completing-at-exit": """
        loop = asyncio.new_event_loop()
        async def main():
            futs = [client.show_endpoint("fast") for _ in range(500)]
            await asyncio.wait(futs, return_when=asyncio.FIRST_COMPLETED)
        loop.run_until_complete(main())
    """,
    # a daemon thread's loop keeps 200 operations in flight, each completion starting the next
    "daemon-loop-completing": """
        completed = threading.Semaphore(0)
        def again(_fut=None):
            if _fut is not None:
                completed.release()
            client.show_endpoint("fast").add_done_callback(again)
        def run():
            loop = asyncio.new_event_loop()
            for _ in range(200):
                loop.call_soon(again)
            loop.run_forever()
        threading.Thread(target=run, daemon=True).start()
        for _ in range(1000):
            completed.acquire()
    """,
    # daemon threads are ended by the exiting interpreter while inside an operation's call into Python
    "daemon-threads-inside-calls": """
        class BusyLoop(asyncio.SelectorEventLoop):
            def create_future(self):
                for _ in range(3000):
                    pass
                return super().create_future()
        ready = threading.Barrier(5)
        def run():
            async def spin():
                ready.wait()
                while True:  # never yields to the loop: the lock changes hands only inside Python code
                    client.show_endpoint("fast")
            BusyLoop().run_until_complete(spin())
        for _ in range(4):
            threading.Thread(target=run, daemon=True).start()
        ready.wait()
        time.sleep(0.02)
    """,
}


@pytest.mark.parametrize("body", list(EXITS.values()), ids=list(EXITS))
def test_interpreter_exit_with_operations_in_flight(routes, body):
    code, out, err = run_script(textwrap.dedent(body) + 'print("exiting")\n', routes.url)
    assert (code, out) == (0, "exiting\n"), err
    closed_loop_reports(err)
