"""Runs Python code in a child process whose k-th allocation after arming fails once (alloc_fail.c, preloaded).

In the child, `arm(k)` makes the k-th malloc/calloc/realloc from then on return NULL, once; `arm(0)` disarms."""

import atexit
import functools
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).with_name("alloc_fail.c")

# Prepended to the child's code: `arm` as described above.
PRELUDE = """\
import ctypes
_alloc_fail = ctypes.CDLL(None).alloc_fail_arm
_alloc_fail.argtypes = [ctypes.c_long]
def arm(k):
    _alloc_fail(k)
"""


def available() -> str | None:
    """Why the shim cannot be used here (no C compiler, or another preloaded allocator), or None."""
    if "LD_PRELOAD" in os.environ:
        return "another library is preloaded (a sanitizer run)"
    if shutil.which("cc") is None:
        return "no C compiler"
    return None


@functools.cache
def library() -> str:
    """The shim, built once per test session in a directory removed when the session ends."""
    home = tempfile.mkdtemp(prefix="alloc-fail-")
    atexit.register(shutil.rmtree, home, ignore_errors=True)
    out = Path(home) / "alloc_fail.so"
    subprocess.run(["cc", "-O2", "-fPIC", "-shared", "-o", str(out), str(SOURCE)], check=True)
    return str(out)


def run(code: str, *args: str, timeout: float = 300) -> subprocess.CompletedProcess:
    """Runs `PRELUDE + code` under the shim with sys.argv[1:] = args; its output is captured as text."""
    env = dict(os.environ, LD_PRELOAD=library())
    return subprocess.run([sys.executable, "-c", PRELUDE + code, *args], env=env, capture_output=True, text=True,
                          timeout=timeout)
