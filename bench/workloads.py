"""One stack, one workload, one process: prints a single JSON line with the measurements.

    python3 bench/workloads.py --stack sdk --workload throughput --base http://127.0.0.1:8080/v0/

Stacks: sdk (trelvane_sdk._core), aiohttp (aiohttp + orjson + dataclasses),
httpx (httpx.AsyncClient + pydantic v2 model_validate_json), msgspec (aiohttp + msgspec Structs).
"""
from __future__ import annotations

import argparse
import asyncio
import ctypes
import gc
import json
import os
import resource
import ssl
import sys
import time

API_KEY = "bench-key-0123456789"
HEADERS = {"Accept": "application/json", "Content-Type": "application/json", "x-api-key": API_KEY}
ENDPOINTS_LIMIT = 5000
HELD_CHAINS = 10000  # chains in the body the held workload's base URL answers


def cpu_seconds() -> float:
    ru = resource.getrusage(resource.RUSAGE_SELF)  # every thread of the process
    return ru.ru_utime + ru.ru_stime


def proc_status_kb(field: str) -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def reset_peak_rss() -> bool:
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # resets VmHWM to the current RSS
        return True
    except OSError:
        return False


def ssl_context(ca: str | None) -> ssl.SSLContext:
    return ssl.create_default_context(cafile=ca) if ca else ssl.create_default_context()


# ---------------------------------------------------------------- stacks


class SdkStack:
    name = "sdk"

    async def open(self, base: str, ca: str | None, http2: bool, fresh: bool = False) -> None:
        from trelvane_sdk import _core

        # SSL_CERT_FILE (set by run.py) is how the SDK learns the test CA. `fresh`: no idle connection is kept.
        http = _core.HttpConfig(timeout_secs=120, pool_max_idle_per_host=0 if fresh else None)
        self.sdk = _core.TrelvaneSdk(_core.SdkFullConfig(API_KEY, http=http, admin=_core.AdminConfig(base)))
        self.admin = self.sdk.admin

    async def chains(self) -> int:
        r = await self.admin.list_chains()
        return len(r.data)

    async def chains_result(self):
        return await self.admin.list_chains()

    async def endpoints_result(self):
        return await self.admin.get_endpoints(limit=ENDPOINTS_LIMIT)

    async def endpoints(self) -> int:
        r = await self.endpoints_result()
        ids = [e.id for e in r.data]
        return len(ids)

    async def close(self) -> None:
        self.sdk = None
        self.admin = None


class AiohttpStack:
    """aiohttp + orjson + dataclasses."""

    name = "aiohttp"

    async def open(self, base: str, ca: str | None, http2: bool, fresh: bool = False) -> None:
        import aiohttp
        import orjson

        import models

        self.loads = orjson.loads
        self.dc_chains = models.dc_chains
        self.dc_endpoints = models.dc_endpoints
        self.chains_url = base + "chains"
        self.endpoints_url = f"{base}endpoints?limit={ENDPOINTS_LIMIT}"
        ssl_arg = ssl_context(ca) if base.startswith("https:") else None
        # limit=0: no cap on connections, so every workload's requests are really in flight
        # force_close (`fresh`): a connection per request
        connector = aiohttp.TCPConnector(limit=0, limit_per_host=0, ssl=ssl_arg if ssl_arg else True,
                                         force_close=fresh)
        self.session = aiohttp.ClientSession(
            connector=connector, headers=HEADERS, timeout=aiohttp.ClientTimeout(total=120)
        )

    async def _get(self, url: str) -> bytes:
        async with self.session.get(url) as resp:
            body = await resp.read()
            if resp.status != 200:
                raise RuntimeError(f"HTTP {resp.status}")
            return body

    async def chains(self) -> int:
        r = self.dc_chains(self.loads(await self._get(self.chains_url)))
        return len(r.data)

    async def chains_result(self):
        return self.dc_chains(self.loads(await self._get(self.chains_url)))

    async def endpoints_result(self):
        return self.dc_endpoints(self.loads(await self._get(self.endpoints_url)))

    async def endpoints(self) -> int:
        r = await self.endpoints_result()
        ids = [e.id for e in r.data]
        return len(ids)

    async def close(self) -> None:
        await self.session.close()


class MsgspecStack(AiohttpStack):
    """aiohttp transport + msgspec.json.decode into Structs."""

    name = "msgspec"

    async def open(self, base: str, ca: str | None, http2: bool, fresh: bool = False) -> None:
        await super().open(base, ca, http2, fresh)
        import msgspec

        import models

        chains_t, endpoints_t = models.msgspec_models()
        self.dec_chains = msgspec.json.Decoder(chains_t)
        self.dec_endpoints = msgspec.json.Decoder(endpoints_t)

    async def chains(self) -> int:
        r = self.dec_chains.decode(await self._get(self.chains_url))
        return len(r.data)

    async def chains_result(self):
        return self.dec_chains.decode(await self._get(self.chains_url))

    async def endpoints_result(self):
        return self.dec_endpoints.decode(await self._get(self.endpoints_url))


class HttpxStack:
    """httpx.AsyncClient (HTTP/2 over TLS) + pydantic v2 model_validate_json."""

    name = "httpx"

    async def open(self, base: str, ca: str | None, http2: bool, fresh: bool = False) -> None:
        import httpx

        import models

        self.chains_t, self.endpoints_t = models.pydantic_models()
        self.chains_url = base + "chains"
        self.endpoints_url = f"{base}endpoints?limit={ENDPOINTS_LIMIT}"
        limits = httpx.Limits(max_connections=None, max_keepalive_connections=0 if fresh else None)
        self.client = httpx.AsyncClient(
            http2=http2,
            verify=ssl_context(ca) if base.startswith("https:") else True,
            headers=HEADERS,
            limits=limits,
            timeout=httpx.Timeout(120.0),
        )

    async def _get(self, url: str) -> bytes:
        resp = await self.client.get(url)
        if resp.status_code != 200:
            raise RuntimeError(f"HTTP {resp.status_code}")
        return resp.content

    async def chains(self) -> int:
        r = self.chains_t.model_validate_json(await self._get(self.chains_url))
        return len(r.data)

    async def chains_result(self):
        return self.chains_t.model_validate_json(await self._get(self.chains_url))

    async def endpoints_result(self):
        return self.endpoints_t.model_validate_json(await self._get(self.endpoints_url))

    async def endpoints(self) -> int:
        r = await self.endpoints_result()
        ids = [e.id for e in r.data]
        return len(ids)

    async def close(self) -> None:
        await self.client.aclose()


STACKS = {"sdk": SdkStack, "aiohttp": AiohttpStack, "httpx": HttpxStack, "msgspec": MsgspecStack}

# ---------------------------------------------------------------- workloads


async def run_workers(count: int, concurrency: int, call) -> None:
    """`count` calls with at most `concurrency` in flight (a fixed set of worker coroutines)."""
    remaining = count

    async def worker() -> None:
        nonlocal remaining
        while remaining > 0:
            remaining -= 1
            await call()

    await asyncio.gather(*(worker() for _ in range(min(concurrency, count))))


async def wl_throughput(stack, args) -> dict:
    await run_workers(args.warmup, args.concurrency, stack.chains)
    gc.collect()
    c0, t0 = cpu_seconds(), time.perf_counter()
    await run_workers(args.n, args.concurrency, stack.chains)
    t1, c1 = time.perf_counter(), cpu_seconds()
    return {
        "requests": args.n,
        "concurrency": args.concurrency,
        "wall_s": t1 - t0,
        "rps": args.n / (t1 - t0),
        "cpu_s_per_1k": (c1 - c0) / args.n * 1000.0,
    }


async def sequential_calls(call, n: int) -> tuple[list[float], float]:
    """Awaits `call()` n times, one after another, after a collection: each call's time in ms, sorted, and the
    process's CPU ms per call."""
    gc.collect()
    times = []
    c0 = cpu_seconds()
    for _ in range(n):
        t0 = time.perf_counter()
        await call()
        times.append((time.perf_counter() - t0) * 1000.0)
    c1 = cpu_seconds()
    times.sort()
    return times, (c1 - c0) / n * 1000.0


async def wl_large(stack, args) -> dict:
    got = 0
    for _ in range(args.warmup):
        got = await stack.endpoints()
    if got != ENDPOINTS_LIMIT:
        raise RuntimeError(f"expected {ENDPOINTS_LIMIT} endpoints, read {got}")
    times, cpu_ms = await sequential_calls(stack.endpoints, args.n)
    return {
        "calls": args.n,
        "ms_median": times[len(times) // 2],
        "ms_min": times[0],
        "ms_max": times[-1],
        "cpu_ms_per_call": cpu_ms,
    }


def percentile(sorted_vals: list[float], q: float) -> float:
    if not sorted_vals:
        return float("nan")
    i = min(len(sorted_vals) - 1, max(0, int(round(q * (len(sorted_vals) - 1)))))
    return sorted_vals[i]


async def sample_lag(until: float, skip_until: float) -> list[float]:
    """Overshoot (ms) of a 1 ms asyncio sleep, sampled back to back until `until`."""
    lags = []
    pc = time.perf_counter
    while True:
        t0 = pc()
        if t0 >= until:
            return lags
        await asyncio.sleep(0.001)
        if t0 >= skip_until:
            lags.append((pc() - t0 - 0.001) * 1000.0)


async def wl_lag(stack, args) -> dict:
    await stack.endpoints()  # warm the pool and any lazy set-up
    idle = await sample_lag(time.perf_counter() + min(1.0, args.duration / 2), 0.0)
    idle.sort()
    gc.collect()
    start = time.perf_counter()
    deadline = start + args.duration
    calls = 0

    async def worker() -> None:
        nonlocal calls
        while time.perf_counter() < deadline:
            await stack.endpoints()
            calls += 1

    workers = asyncio.gather(*(worker() for _ in range(args.concurrency)))
    lags = await sample_lag(deadline, start + 0.25)
    await workers
    lags.sort()
    return {
        "concurrency": args.concurrency,
        "duration_s": args.duration,
        "samples": len(lags),
        "lag_p50_ms": percentile(lags, 0.50),
        "lag_p99_ms": percentile(lags, 0.99),
        "lag_max_ms": lags[-1] if lags else float("nan"),
        "idle_lag_p99_ms": percentile(idle, 0.99),
        "calls_per_s": calls / (time.perf_counter() - start),
    }


async def wl_memory(stack, args) -> dict:
    await stack.chains()  # import-time and first-use set-up happens before the baseline
    gc.collect()
    base_kb = proc_status_kb("VmRSS")
    reset_ok = reset_peak_rss()
    t0 = time.perf_counter()
    results = await asyncio.gather(*(stack.chains() for _ in range(args.n)), return_exceptions=True)
    wall = time.perf_counter() - t0
    errors = [r for r in results if isinstance(r, BaseException)]
    peak_kb = proc_status_kb("VmHWM")
    out = {
        "in_flight": args.n,
        "wall_s": wall,
        "base_rss_mb": base_kb / 1024.0,
        "peak_rss_mb": peak_kb / 1024.0,
        "peak_delta_mb": (peak_kb - base_kb) / 1024.0,
        "peak_reset": reset_ok,
        "errors": len(errors),
    }
    if errors:
        out["first_error"] = repr(errors[0])[:300]
    return out


async def wl_bigmem(stack, args) -> dict:
    """`concurrency` large calls started at once; each reads every id of its result as it comes in."""
    await stack.endpoints()  # set-up, the pool and a first decode happen before the baseline
    gc.collect()
    base_kb = proc_status_kb("VmRSS")
    reset_ok = reset_peak_rss()
    t0 = time.perf_counter()
    ids = sum(await asyncio.gather(*(stack.endpoints() for _ in range(args.concurrency))))
    wall = time.perf_counter() - t0
    if ids != ENDPOINTS_LIMIT * args.concurrency:
        raise RuntimeError(f"expected {ENDPOINTS_LIMIT * args.concurrency} ids, read {ids}")
    peak_kb = proc_status_kb("VmHWM")
    return {
        "in_flight": args.concurrency,
        "wall_s": wall,
        "base_rss_mb": base_kb / 1024.0,
        "peak_rss_mb": peak_kb / 1024.0,
        "peak_delta_mb": (peak_kb - base_kb) / 1024.0,
        "peak_reset": reset_ok,
    }


def trimmed_rss_kb() -> int:
    """VmRSS once the collector ran and malloc handed its free pages back (the same for every stack)."""
    gc.collect()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    return proc_status_kb("VmRSS")


async def wl_held(stack, args) -> dict:
    """`n` results of the 1.24 MB chain list (10,000 chains of one network each) taken `concurrency` at a time and
    all kept: the RSS they add, per result. Read after `settle` s (the SDK trims after a busy spell)."""
    await stack.chains_result()  # set-up, the pool and a first decode happen before the baseline
    await asyncio.sleep(args.settle)
    base_kb = trimmed_rss_kb()
    held = []
    t0 = time.perf_counter()
    while len(held) < args.n:
        k = min(args.concurrency, args.n - len(held))
        held += await asyncio.gather(*(stack.chains_result() for _ in range(k)))
    wall = time.perf_counter() - t0
    if any(len(r.data) != HELD_CHAINS for r in held):
        raise RuntimeError(f"expected {HELD_CHAINS} chains in every result")
    await asyncio.sleep(args.settle)
    held_kb = trimmed_rss_kb()
    return {
        "held": len(held),
        "wall_s": wall,
        "base_rss_mb": base_kb / 1024.0,
        "held_rss_mb": held_kb / 1024.0,
        "mb_per_result": (held_kb - base_kb) / 1024.0 / len(held),
    }


async def settle_rss_kb(secs: float) -> int:
    """VmRSS `secs` after the caller dropped its results (collected first), the loop idle meanwhile."""
    gc.collect()
    await asyncio.sleep(secs)
    return proc_status_kb("VmRSS")


async def measure_giveback(stack, args, run_round) -> dict:
    """Awaits `run_round()` `rounds` times; RSS before the first, right after the last and `settle` s later."""
    await stack.endpoints()
    gc.collect()
    base_kb = proc_status_kb("VmRSS")
    reset_ok = reset_peak_rss()
    t0 = time.perf_counter()
    for _ in range(args.rounds):
        await run_round()
    wall = time.perf_counter() - t0
    burst_kb = proc_status_kb("VmRSS")
    after_kb = await settle_rss_kb(args.settle)
    peak_kb = proc_status_kb("VmHWM")
    return {
        "in_flight": args.concurrency,
        "rounds": args.rounds,
        "wall_s": wall,
        "settle_s": args.settle,
        "base_rss_mb": base_kb / 1024.0,
        "burst_rss_mb": burst_kb / 1024.0,
        "after_rss_mb": after_kb / 1024.0,
        "retained_mb": (after_kb - base_kb) / 1024.0,
        "peak_delta_mb": (peak_kb - base_kb) / 1024.0,
        "peak_reset": reset_ok,
    }


async def wl_giveback(stack, args) -> dict:
    """Rounds of `concurrency` large calls at once, every result read then dropped; RSS `settle` s later."""

    async def burst() -> None:
        ids = sum(await asyncio.gather(*(stack.endpoints() for _ in range(args.concurrency))))
        if ids != ENDPOINTS_LIMIT * args.concurrency:
            raise RuntimeError(f"expected {ENDPOINTS_LIMIT * args.concurrency} ids, read {ids}")

    return await measure_giveback(stack, args, burst)


def closed_loop_round(stack_type, args) -> int:
    """One round on a loop of its own with a fresh stack: `concurrency` large calls start, and the loop is
    closed once half of them are done, the rest still in flight. Returns the ids read."""
    loop = asyncio.new_event_loop()
    read = 0

    async def round_() -> None:
        nonlocal read
        stack = stack_type()
        await stack.open(args.base, args.ca, args.http2)
        half = asyncio.Event()
        done = 0

        async def one() -> None:
            nonlocal read, done
            n = await stack.endpoints()
            read += n
            done += 1
            if done * 2 >= args.concurrency:
                half.set()

        tasks = [loop.create_task(one()) for _ in range(args.concurrency)]
        await half.wait()
        del tasks  # left pending: the loop closes under them

    try:
        loop.run_until_complete(round_())
    finally:
        loop.close()
    return read


async def wl_giveback_closed(stack, args) -> dict:
    """As giveback, but each round's loop is closed under the calls still in flight."""

    async def closed_round() -> None:
        ids = await asyncio.to_thread(closed_loop_round, type(stack), args)
        if ids < ENDPOINTS_LIMIT * (args.concurrency // 2):
            raise RuntimeError(f"expected at least {ENDPOINTS_LIMIT * (args.concurrency // 2)} ids, read {ids}")

    return await measure_giveback(stack, args, closed_round)


async def wl_giveback_steady(stack, args) -> dict:
    """One burst of `concurrency` large calls at once (every result read, then dropped), then one small call every
    `interval` s for `duration` s, the RSS read after each: memory given back while light traffic goes on."""
    await stack.endpoints()
    gc.collect()
    base_kb = proc_status_kb("VmRSS")
    reset_ok = reset_peak_rss()
    ids = sum(await asyncio.gather(*(stack.endpoints() for _ in range(args.concurrency))))
    if ids != ENDPOINTS_LIMIT * args.concurrency:
        raise RuntimeError(f"expected {ENDPOINTS_LIMIT * args.concurrency} ids, read {ids}")
    gc.collect()
    burst_kb = proc_status_kb("VmRSS")
    samples = []  # (seconds since the burst, RSS KB)
    t0 = time.perf_counter()
    while (elapsed := time.perf_counter() - t0) < args.duration:
        await stack.chains()
        samples.append((elapsed, proc_status_kb("VmRSS")))
        await asyncio.sleep(args.interval)
    peak_kb = proc_status_kb("VmHWM")

    def kept_after(secs: float) -> float:
        kb = next((kb for t, kb in samples if t >= secs), samples[-1][1])
        return (kb - base_kb) / 1024.0

    return {
        "in_flight": args.concurrency,
        "duration_s": args.duration,
        "interval_s": args.interval,
        "base_rss_mb": base_kb / 1024.0,
        "burst_rss_mb": burst_kb / 1024.0,
        "retained_1s_mb": kept_after(1.0),
        "retained_2s_mb": kept_after(2.0),
        "retained_end_mb": kept_after(args.duration),
        "peak_delta_mb": (peak_kb - base_kb) / 1024.0,
        "rss_mb_over_time": [[round(t, 2), round(kb / 1024.0, 1)] for t, kb in samples],
        "peak_reset": reset_ok,
    }


async def wl_newconn(stack, args) -> dict:
    """Sequential list_chains calls, each on a new connection (the stack opened with `fresh`)."""
    for _ in range(args.warmup):
        await stack.chains()
    times, cpu_ms = await sequential_calls(stack.chains, args.n)
    return {
        "calls": args.n,
        "ms_median": times[len(times) // 2],
        "ms_p90": percentile(times, 0.90),
        "cpu_ms_per_call": cpu_ms,
    }


WORKLOADS = {"throughput": wl_throughput, "large": wl_large, "lag": wl_lag, "memory": wl_memory,
             "bigmem": wl_bigmem, "giveback": wl_giveback, "giveback_closed": wl_giveback_closed,
             "giveback_steady": wl_giveback_steady, "held": wl_held, "newconn": wl_newconn}


async def amain(args) -> dict:
    stack = STACKS[args.stack]()
    await stack.open(args.base, args.ca, args.http2, fresh=args.workload == "newconn")
    try:
        result = await WORKLOADS[args.workload](stack, args)
    finally:
        await stack.close()
    result.update(stack=args.stack, workload=args.workload, base=args.base, http2=args.http2)
    return result


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--stack", choices=sorted(STACKS), required=True)
    ap.add_argument("--workload", choices=sorted(WORKLOADS), required=True)
    ap.add_argument("--base", required=True, help="admin base URL ending in /v0/")
    ap.add_argument("--ca", default=os.environ.get("SSL_CERT_FILE"))
    ap.add_argument("--http2", action="store_true", help="ask for HTTP/2 where the stack can (TLS only)")
    ap.add_argument("--n", type=int, default=1000)
    ap.add_argument("--warmup", type=int, default=0)
    ap.add_argument("--concurrency", type=int, default=256)
    ap.add_argument("--duration", type=float, default=5.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--settle", type=float, default=1.0, help="seconds between a burst and its RSS reading")
    ap.add_argument("--interval", type=float, default=0.1, help="seconds between the light calls after a burst")
    args = ap.parse_args()
    if args.workload == "memory":
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < hard:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    result = asyncio.run(amain(args))
    sys.stdout.write(json.dumps(result) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
