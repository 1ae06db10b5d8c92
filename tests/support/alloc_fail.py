"""Runs Python code in a child process whose k-th allocation after arming fails once (alloc_fail.c, preloaded).

In the child, `arm(k)` makes the k-th malloc/calloc/realloc from then on return NULL, once; `arm(0)` disarms;
`begin(k)` marks on standard error where the work of k begins (see `sweep`); `await ended_as(call, wait)` is
"returned", "pending" (not ended within `wait` seconds) or the name of the exception `call()` raised;
`counting()` arms a count no work reaches and `counted()` then gives the allocations made since (and disarms), and
`handshakes()` (until the next arming) the allocations made before each TLS handshake ended (where its ALPN choice
was read), in order."""

import json
import signal
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from . import preload

SOURCE = Path(__file__).with_name("alloc_fail.c")

# How begin(k) marks standard error: this, then k and a newline.
MARK = "-- k "

# Prepended to the child's code: `arm` as described above.
PRELUDE = f"_MARK = {MARK!r}\n" + """\
import ctypes
_alloc_fail = ctypes.CDLL(None).alloc_fail_arm
_alloc_fail.argtypes = [ctypes.c_long]
def arm(k):
    _alloc_fail(k)
_left = ctypes.CDLL(None).alloc_fail_left
_left.restype = ctypes.c_long
_UNREACHED = 1 << 60
def counting():
    _alloc_fail(_UNREACHED)
def counted():
    n = _UNREACHED - _left()
    _alloc_fail(0)
    return n
_mark = ctypes.CDLL(None).alloc_fail_mark
_mark.restype = ctypes.c_long
_mark.argtypes = [ctypes.c_int]
def handshakes():
    out = []
    while (m := _mark(len(out))) != 0:
        out.append(_UNREACHED - m)
    return out
def begin(k):
    import sys
    print(f"{_MARK}{k}", file=sys.stderr, flush=True)
async def ended_as(call, wait):
    import asyncio
    try:
        await asyncio.wait_for(call(), wait)
        return "returned"
    except asyncio.TimeoutError:
        return "pending"
    except Exception as e:
        return type(e).__name__
"""

# What a child may end by where no code of ours can act: a thread started just when the allocation fails, whose
# thread-local storage the C library cannot make (it ends the process), or whose Python thread state CPython cannot
# make (3.12 ends the process; 3.11 goes on with none and crashes).
BEYOND_REACH = ("failed to register TLS destructor", "cannot allocate memory for thread-local",
                "Couldn't create thread-state")


available = preload.available


def run(code: str, *args: str, timeout: float = 300):
    """Runs `PRELUDE + code` under the shim with sys.argv[1:] = args; its output is captured as text."""
    return preload.run(SOURCE, PRELUDE + code, *args, timeout=timeout)


def beyond_reach(signum: int | None, stderr: str) -> bool:
    """Whether a child that ended by `signum` (None: by an exit status), having written `stderr` for the k it was at,
    ended where no code can act (BEYOND_REACH)."""
    if any(m in stderr for m in BEYOND_REACH):
        return True
    return sys.version_info < (3, 12) and signum == signal.SIGSEGV and stderr.strip() == ""


def since_last_begin(stderr: str) -> str:
    """What a child wrote to standard error after its last begin(k)'s line: all of it when it marked none."""
    _, mark, rest = stderr.rpartition(MARK)
    return rest.partition("\n")[2] if mark else stderr


def signal_of(returncode: int) -> int | None:
    """The signal that ended a child, from its return code; None when it exited."""
    return -returncode if returncode < 0 else None


def ended_beyond_reach(proc) -> bool:
    """Whether the child `proc` (from `run`), which did not end well, ended where no code can act at the k it was at."""
    return beyond_reach(signal_of(proc.returncode), since_last_begin(proc.stderr))


def ending(returncode: int, stderr: str) -> str:
    """How a child ended: its signal or exit status, and the last lines it wrote to standard error."""
    how = f"signal {signal.Signals(-returncode).name}" if returncode < 0 else f"exit status {returncode}"
    last = [line for line in stderr.splitlines() if line.strip()][-6:]
    return f"{how}; standard error ends: {last}"


def sweep(code: str, *args: str, first: int = 1, last: int = 0, step: int = 1, ks: list[int] | None = None,
          parts: int = 1, timeout: float = 300) -> tuple[list[dict], list[dict]]:
    """Runs `code` under the shim for k = first, first + step, ... up to last (or for the k values `ks`, in order),
    in `parts` children at once, each taking every parts-th k. A child is given `args`, then its k values (JSON); it
    calls begin(k) before each and prints one JSON object with "k" per k on standard output. A child that ends
    before its last k is started again after the k it was at. Returns the rows in k order, and for each child that
    ended early a dict: "k", "signal" (None for an exit status), "stderr" (what it wrote for that k), "ending" (for
    messages)."""
    ks = list(range(first, last + 1, step)) if ks is None else list(ks)

    def part(todo: list[int]) -> tuple[list[dict], list[dict]]:
        rows, ended = [], []
        while todo:
            proc = run(code, *args, json.dumps(todo), timeout=timeout)
            got = [json.loads(line) for line in proc.stdout.splitlines() if line.startswith("{")]
            rows += got
            done = {r["k"] for r in got}
            left = [k for k in todo if k not in done]
            if proc.returncode == 0 and not left:
                break
            at = left[0] if left else todo[-1]
            tail = since_last_begin(proc.stderr)
            ended.append({"k": at, "signal": signal_of(proc.returncode), "stderr": tail,
                          "ending": f"k {at}: {ending(proc.returncode, tail)}"})
            todo = left[1:]
        return rows, ended

    with ThreadPoolExecutor(parts) as pool:
        results = list(pool.map(part, [ks[i::parts] for i in range(parts)]))
    rows = sorted((r for rs, _ in results for r in rs), key=lambda r: r["k"])
    return rows, sorted((e for _, es in results for e in es), key=lambda e: e["k"])
