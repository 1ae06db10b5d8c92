"""A loopback server running in a child process, so its threads and objects stay out of the test's counts."""

import contextlib
import subprocess
import sys
from pathlib import Path


@contextlib.contextmanager
def server_process(script: str, *args: str):
    """Runs `script` (which prints its port, then serves until stdin closes) and yields its base URL."""
    tests = str(Path(__file__).resolve().parents[1])
    proc = subprocess.Popen([sys.executable, "-c", script, tests, *args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        yield f"http://127.0.0.1:{int(proc.stdout.readline())}"
    finally:
        proc.stdin.close()
        proc.wait(30)
