"""The edges of a process's life: a forked child gets a runtime and connections of its own, an operation awaited
in an atexit handler completes, a runtime that cannot start its threads (or only some of them) is reported at call
time and built whole later, calls end when the blocking pool cannot grow, a task that runs out of memory fails with
the crash exception, and a sub-interpreter destroyed with calls in flight leaves the process alive."""

import importlib.util
import json
import os
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, DEADLINE, held_until_file
from support import RecordingServer, TlsH2Server

BOUND = 2 * DEADLINE  # seconds a child script may take; only a hang comes near it

HEAD = """
    import asyncio, os, sys
    sys.path.insert(0, {tests!r})
    from helpers import DEADLINE, sdk_for, wait_until
    URL = {url!r}
    def slug(sdk):
        async def call():
            return (await asyncio.wait_for(sdk.admin.list_chains(), DEADLINE)).data[0].slug
        return asyncio.run(call())
    sdk = sdk_for(URL, timeout_secs=int(DEADLINE))
"""


def run_script(body, url, env=None):
    """Runs HEAD + `body` in a fresh interpreter; (returncode, stdout, stderr)."""
    script = textwrap.dedent(HEAD).format(tests=str(Path(__file__).resolve().parent), url=url)
    script += textwrap.dedent(body)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=BOUND,
                          env={**os.environ, **(env or {})})
    return proc.returncode, proc.stdout, proc.stderr


TRANSPORTS = {
    "http1": (RecordingServer, {}, "HTTP/1.1"),
    "h2": (TlsH2Server, {}, "HTTP/2"),
}


@pytest.fixture(params=list(TRANSPORTS))
def transport(request, server_factory, trusted_ca):
    cls, kwargs, version = TRANSPORTS[request.param]
    server = server_factory(cls, **kwargs)
    server.route("GET", "/v0/chains", 200, CHAINS_BODY)
    server.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', delay=1.0)
    return server, version


def test_fork_child_runs_on_its_own_connections(transport, tmp_path):
    """The parent has a pooled connection and an operation in flight when it forks. In the child, the inherited
    SDK and a fresh one both work, each on a new connection; the parent's operation is not the child's (it is
    sent once, answered to the parent); the parent goes on over its pooled connection, untouched."""
    server, version = transport
    # The parent forks once its operation is at the server; the answer waits until the parent has the child's.
    server.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', hold=held_until_file(tmp_path / "child-done"))
    threading.Thread(target=lambda: (server.wait_for_requests(2), (tmp_path / "in-flight").touch()),
                     daemon=True).start()
    code, out, err = run_script("""
        import threading, time
        print("parent", slug(sdk), flush=True)
        def in_flight():
            async def call():
                return (await sdk.admin.show_endpoint("slow")).error
            print("in flight", asyncio.run(call()), flush=True)
        t = threading.Thread(target=in_flight)
        t.start()
        signals = os.environ["SIGNALS"]
        wait_until(lambda: os.path.exists(signals + "/in-flight"), what="the operation at the server")
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.write(w, f"{slug(sdk)} {slug(sdk_for(URL, timeout_secs=10))}".encode())
            finally:
                os._exit(0)
        os.close(w)
        child = os.read(r, 100).decode()
        _, status = os.waitpid(pid, 0)
        print("child", child, status, flush=True)
        open(signals + "/child-done", "w").close()
        t.join()
        print("parent", slug(sdk))
    """, server.url, env={"SIGNALS": str(tmp_path)})
    assert code == 0, err
    assert out == "parent ethereum\nchild ethereum ethereum 0\nin flight slow\nparent ethereum\n", err
    paths = [(r.path, r.version) for r in server.requests]
    assert sorted(paths) == sorted([("/v0/chains", version)] * 4 + [("/v0/endpoints/slow", version)])
    chains = [r.conn for r in server.requests if r.path == "/v0/chains"]
    first, child_inherited, child_fresh, last = chains
    assert first not in (child_inherited, child_fresh)
    assert child_inherited != child_fresh
    assert last == first  # the parent's connection went on serving it after the fork


def test_multiprocessing_fork_pool(server, trusted_ca):
    server.route("GET", "/v0/chains", 200, CHAINS_BODY)
    code, out, err = run_script("""
        import multiprocessing
        def job(i):
            return slug(sdk)
        print(slug(sdk))
        with multiprocessing.get_context("fork").Pool(2) as pool:
            print(pool.map(job, range(6)))
        print(slug(sdk))
    """, server.url)
    assert code == 0, err
    assert out == "ethereum\n" + str(["ethereum"] * 6) + "\nethereum\n"
    assert len(server.requests) == 8


def test_operation_awaited_in_an_earlier_atexit_handler_completes(server):
    """A handler registered before the module is imported runs after everything the import registered."""
    server.route("GET", "/v0/chains", 200, CHAINS_BODY)
    script = textwrap.dedent(f"""
        import asyncio, atexit, sys
        def at_exit():
            async def call():
                return (await sdk.admin.list_chains()).data[0].slug
            print("at exit", asyncio.run(call()), flush=True)
        atexit.register(at_exit)
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        from helpers import sdk_for
        sdk = sdk_for({server.url!r}, timeout_secs=10)
        print("main done", flush=True)
    """)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=BOUND)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "main done\nat exit ethereum\n", "")
    assert len(server.requests) == 1


def test_runtime_that_cannot_start_raises_at_call_time_and_is_built_later(server):
    """The SDK is built (its reactor runs); then the address space is capped just above its use, so no worker
    thread can start: the first call raises, and once the cap is lifted the next call builds the runtime."""
    server.route("GET", "/v0/chains", 200, CHAINS_BODY)
    code, out, err = run_script("""
        import resource
        from trelvane_sdk._core import ListChainsResponse
        def vm_bytes():
            with open("/proc/self/status") as f:
                return next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        async def main():
            resource.setrlimit(resource.RLIMIT_AS, (vm_bytes() + (6 << 20), hard))
            try:
                sdk.admin.list_chains()
            except Exception as e:
                print(type(e).__module__, type(e).__name__, e)
            finally:
                resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            print((await asyncio.wait_for(sdk.admin.list_chains(), DEADLINE)).data[0].slug)
        asyncio.run(main())
    """, server.url, env={"TRV_RUNTIME_WORKER_THREADS": "2"})
    assert code == 0, err
    assert out == ("trelvane_sdk TaskCrashError native code crashed: Resource temporarily unavailable\n"
                   "ethereum\n"), err
    assert len(server.requests) == 1  # the refused call sent nothing


AS_ROOT = pytest.mark.skipif(not hasattr(os, "setuid") or os.geteuid() != 0,
                             reason="needs root to run a child as another user")


@AS_ROOT
def test_runtime_that_can_start_only_some_threads_raises_and_is_built_whole_later(server):
    """The SDK is built (its reactor runs); then the child, owned by a user no other process runs as, may start two
    threads more (RLIMIT_NPROC), fewer than its four worker threads: each call raises and leaves no thread of the
    attempt behind; once the limit is lifted the next call builds every worker thread."""
    server.route("GET", "/v0/chains", 200, CHAINS_BODY)
    uid = 50000 + os.getpid() % 10000
    code, out, err = run_script(f"""
        import resource
        def threads():
            return len(os.listdir("/proc/self/task"))
        os.setgroups([]); os.setgid({uid}); os.setuid({uid})
        hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
        before = threads()  # this one and the reactor
        async def main():
            resource.setrlimit(resource.RLIMIT_NPROC, (before + 2, hard))
            for _ in range(2):
                try:
                    sdk.admin.list_chains()
                except Exception as e:
                    print(type(e).__name__, e)
                wait_until(lambda: threads() == before, what="the threads of the attempt ended")
            resource.setrlimit(resource.RLIMIT_NPROC, (hard, hard))
            print((await asyncio.wait_for(sdk.admin.list_chains(), DEADLINE)).data[0].slug)
            print("every worker thread runs:", threads() - before >= 4)  # blocking-pool threads may add to them
        asyncio.run(main())
    """, server.url, env={"TRV_RUNTIME_WORKER_THREADS": "4"})
    assert code == 0, err
    assert out == ("TaskCrashError native code crashed: Resource temporarily unavailable\n" * 2 +
                   "ethereum\nevery worker thread runs: True\n"), err
    assert len(server.requests) == 1  # the refused calls sent nothing


def chains_body(n):
    """A list_chains body of `n` chains (about 130 bytes each)."""
    return json.dumps({"data": [{"slug": "chain%06d" % i, "is_select_chain": bool(i & 1),
                                 "networks": [{"slug": "mainnet", "name": "Main net %d" % i, "chain_id": i}]}
                                for i in range(n)]})


@AS_ROOT
def test_large_bodies_end_when_the_blocking_pool_cannot_start_threads(server):
    """A child owned by an unprivileged user builds its runtime, then may start no thread (RLIMIT_NPROC) while 50
    calls with 1.3 MB bodies (decoded as they arrive, on blocking-pool threads when there are any) run: every call
    ends with its result; once the limit is lifted the pool grows again."""
    server.route("GET", "/v0/chains", 200, chains_body(10000))
    code, out, err = run_script("""
        import resource
        os.setgroups([]); os.setgid(65534); os.setuid(65534)
        soft, hard = resource.getrlimit(resource.RLIMIT_NPROC)
        async def main():
            first = sdk.admin.list_chains()  # builds the runtime; no blocking-pool thread runs yet
            resource.setrlimit(resource.RLIMIT_NPROC, (1, hard))
            await first
            done, pending = await asyncio.wait([sdk.admin.list_chains() for _ in range(50)], timeout=DEADLINE)
            print(len(done), len(pending), sorted({type(f.exception() or f.result()).__name__ for f in done}))
            resource.setrlimit(resource.RLIMIT_NPROC, (hard, hard))
            print(len((await asyncio.wait_for(sdk.admin.list_chains(), DEADLINE)).data))
        asyncio.run(main())
    """, server.url)
    assert code == 0, err
    assert out == "50 0 ['ListChainsResponse']\n10000\n", err


# The sanitizer's allocator ends the process when it cannot allocate, instead of failing the allocation.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


SPARE_THREADS = 8  # blocking-pool threads started before the cap: more than the capped call can keep busy at once

CAPPED_CALL = """
    import resource, time
    from helpers import until
    def threads():
        return len(os.listdir("/proc/self/task"))
    def data_bytes():
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmData:")) * 1024
    soft, hard = resource.getrlimit(resource.RLIMIT_DATA)
    async def limited(margin):
        # The loop's thread keeps the interpreter lock while the cap holds, so the outcome is completed (which
        # takes the lock) only once the cap is lifted: a completion that cannot allocate is lost.
        sys.setswitchinterval(60)
        # A cap on the data size, not the address space: an arena grows inside address space it reserved earlier,
        # which an address-space cap never sees.
        resource.setrlimit(resource.RLIMIT_DATA, (data_bytes() + (margin << 20), hard))
        try:
            call = sdk.admin.list_chains()
            end = time.monotonic() + 2
            while time.monotonic() < end:
                pass
        finally:
            resource.setrlimit(resource.RLIMIT_DATA, (soft, hard))
            sys.setswitchinterval(0.005)
        try:
            await call
            return "result"
        except BaseException as e:
            return f"{type(e).__module__}.{type(e).__name__}: {e}"
    async def main():
        # A thread started under the cap may find no memory for its thread-local data, which the C library answers
        # by ending the process: every thread the call can need runs before the cap. The worker threads and the
        # reactor run once a call was made; blocking-pool threads are started by calls whose bodies (300 KB,
        # decoded as they arrive) stop halfway, each holding its thread until it is cancelled.
        base = threads() + WORKERS  # this one, the reactor and the workers
        warm = sdk_for(URL + "/warm", timeout_secs=int(DEADLINE))
        held = [warm.admin.list_chains() for _ in range(SPARE)]
        await until(lambda: threads() >= base + SPARE, what="the spare threads")
        for f in held:
            f.cancel()
        await asyncio.gather(*held, return_exceptions=True)
        print(await limited(MARGIN))
        print(len((await sdk.admin.list_chains()).data))
    asyncio.run(main())
"""


@pytest.mark.serial  # where the memory runs out (receiving or decoding) depends on how fast the body arrives
@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator aborts where malloc would fail")
def test_task_out_of_memory_fails_with_the_crash_exception(server):
    """A 13 MB body decoded under a data-size cap just above the process's use: the call fails with the
    crash exception (reported on standard error) when the decoding runs out, MemoryError, or the body error when the
    transport runs out while the body arrives; never with an error blaming the configuration. Several caps are
    tried, each in a child of its own, as where the memory runs out depends on the cap and on how the decoding keeps
    pace with the arriving body: up to three rounds of them, until the decoding ran out in one. The cap lifted, the
    call succeeds."""
    server.route("GET", "/v0/chains", 200, chains_body(100000))
    server.route("GET", "/warm/v0/chains", 200, chains_body(2500), fault="stall_body")
    crash = "trelvane_sdk.TaskCrashError: native code crashed: std::bad_alloc"
    body_error = f"_core.HttpError: HTTP error: request or response body error for url ({server.url}/v0/chains)"
    outcomes, crashed = [], False
    for i, margin in enumerate((14, 20, 30) * 3):
        code, out, err = run_script(f"    WORKERS, SPARE, MARGIN = 2, {SPARE_THREADS}, {margin}" + CAPPED_CALL,
                                    server.url, env={"TRV_RUNTIME_WORKER_THREADS": "2"})
        assert code == 0, (margin, err)
        limited, after = out.splitlines()
        assert limited in {crash, "builtins.MemoryError: ", body_error, "result"}, (margin, out)
        assert after == "100000", (margin, out)
        if limited == crash:
            assert "trelvane_sdk: a task crashed: std::bad_alloc\n" in err, (margin, err)
        outcomes.append((margin, limited))
        crashed |= limited == crash
        if crashed and i % 3 == 2:  # a whole round tried
            break
    assert crashed, outcomes


SUBINTERPRETER = importlib.util.find_spec("_interpreters") or importlib.util.find_spec("_xxsubinterpreters")


@pytest.mark.skipif(SUBINTERPRETER is None, reason="needs the interpreter's sub-interpreter module")
@pytest.mark.parametrize("loop", ["open", "closed"])
def test_subinterpreter_destroyed_with_calls_in_flight(server, loop):
    """A legacy sub-interpreter (sharing the main one's lock) imports the module first, starts 10 calls and is
    destroyed (its loop left open, or closed first) while the server holds the answers back: their completions
    are dropped without running anything in it, and the process goes on."""
    server.route("GET", "/v0/chains", 200, CHAINS_BODY)
    server.route("GET", "/v0/endpoints/slow", 200, '{"error":"slow"}', delay=0.5)
    sub = textwrap.dedent(f"""
        import asyncio, sys
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        from helpers import sdk_for
        sdk = sdk_for({server.url!r}, timeout_secs=10)
        async def main():
            print("first call", (await sdk.admin.list_chains()).data[0].slug, flush=True)
            global in_flight
            in_flight = [sdk.admin.show_endpoint("slow") for _ in range(10)]
            await asyncio.sleep(0.05)
        loop = asyncio.new_event_loop()
        loop.run_until_complete(main())
        if {loop!r} == "closed":
            loop.close()
    """)
    script = textwrap.dedent(f"""
        import sys, time
        if sys.version_info >= (3, 13):
            import _interpreters as si
            iid = si.create("legacy")
            si.exec(iid, {sub!r})
        else:
            import _xxsubinterpreters as si
            iid = si.create(isolated=False) if sys.version_info >= (3, 12) else si.create()
            si.run_string(iid, {sub!r})
        assert "trelvane_sdk" not in sys.modules
        si.destroy(iid)
        time.sleep(1.5)  # the held answers arrive meanwhile
        print("main alive", flush=True)
    """)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=BOUND)
    assert (proc.returncode, proc.stdout) == (0, "first call ethereum\nmain alive\n"), proc.stderr
    assert "Traceback" not in proc.stderr, proc.stderr
    assert len(server.wait_for_requests(11)) == 11
