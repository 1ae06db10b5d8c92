"""Small C libraries for tests, built with cc once per test session and preloaded into child processes."""

import atexit
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from pathlib import Path


def available() -> str | None:
    """Why a shim cannot be preloaded here (no C compiler, or another preloaded library), or None."""
    if "LD_PRELOAD" in os.environ:
        return "another library is preloaded (a sanitizer run)"
    if shutil.which("cc") is None:
        return "no C compiler"
    return None


@functools.cache
def _home() -> Path:
    home = tempfile.mkdtemp(prefix="preload-")
    atexit.register(shutil.rmtree, home, ignore_errors=True)
    return Path(home)


_building = threading.Lock()


def library(source: Path) -> str:
    """The shim built from `source` (once, whichever thread asks first), in a directory removed when the session
    ends."""
    with _building:
        return _library(source)


@functools.cache
def _library(source: Path) -> str:
    out = _home() / source.with_suffix(".so").name
    subprocess.run(["cc", "-O2", "-fPIC", "-shared", "-o", str(out), str(source), "-ldl"], check=True)
    return str(out)


def run(source: Path | tuple[Path, ...], code: str, *args: str, env: dict | None = None,
        timeout: float = 300) -> subprocess.CompletedProcess:
    """Runs the Python `code` with the shim of `source` (or of each source) preloaded and sys.argv[1:] = args, in
    the environment `env` (this one's when None); its output is captured as text."""
    sources = source if isinstance(source, tuple) else (source,)
    child_env = dict(os.environ if env is None else env, LD_PRELOAD=":".join(library(s) for s in sources))
    return subprocess.run([sys.executable, "-c", code, *args], env=child_env, capture_output=True, text=True,
                          timeout=timeout)
