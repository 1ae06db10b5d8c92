"""A loopback server running in a child process, so its threads and objects stay out of the test's counts."""

import contextlib
import subprocess
import sys
from pathlib import Path


# A RecordingServer `s` that keeps no request and lets many connections queue at once; `setup` scripts it.
_START = """\
import sys
sys.path.insert(0, sys.argv[1])
from support import RecordingServer
s = RecordingServer()
s.record = lambda rec: None
s.start()
s._listener.listen(4096)
"""
_SERVE = """
print(s.port, flush=True)
sys.stdin.read()
s.stop()
"""


@contextlib.contextmanager
def server_process(setup: str, *args: str):
    """Runs a RecordingServer `s` in a child process, scripted by the code `setup` (which sees the arguments as
    sys.argv[2:]), until the test ends; yields its base URL."""
    tests = str(Path(__file__).resolve().parents[1])
    script = _START + setup + _SERVE
    proc = subprocess.Popen([sys.executable, "-c", script, tests, *args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        yield f"http://127.0.0.1:{int(proc.stdout.readline())}"
    finally:
        proc.stdin.close()
        proc.wait(30)
