"""Runs Python code in a child process whose k-th allocation after arming fails once (alloc_fail.c, preloaded).

In the child, `arm(k)` makes the k-th malloc/calloc/realloc from then on return NULL, once; `arm(0)` disarms."""

from pathlib import Path

from . import preload

SOURCE = Path(__file__).with_name("alloc_fail.c")

# Prepended to the child's code: `arm` as described above.
PRELUDE = """\
import ctypes
_alloc_fail = ctypes.CDLL(None).alloc_fail_arm
_alloc_fail.argtypes = [ctypes.c_long]
def arm(k):
    _alloc_fail(k)
"""


available = preload.available


def run(code: str, *args: str, timeout: float = 300):
    """Runs `PRELUDE + code` under the shim with sys.argv[1:] = args; its output is captured as text."""
    return preload.run(SOURCE, PRELUDE + code, *args, timeout=timeout)
