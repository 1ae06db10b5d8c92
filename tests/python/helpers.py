"""Small helpers shared by the Python tests."""

import asyncio
import os
import threading
import time
import types
from dataclasses import dataclass
from typing import Any, Callable

from trelvane_sdk import _core
from trelvane_sdk._core import AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, StreamsConfig, TrelvaneSdk, \
    WebhooksConfig

# loopback servers by transport, started per test by the fixtures that take them
SERVERS = {
    "http": lambda: _support().RecordingServer(),
    "https-h2": lambda: _support().TlsH2Server(),
    "https-http1": lambda: _support().TlsH2Server(http2=False),  # ALPN picks HTTP/1.1: served by curl's pools
}


def _support():
    import support  # tests/support, on the path in pytest's process though not in every child script's
    return support


API_KEY = "test-key-123"
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
SLOW = 4 if SANITIZED else 1  # how much longer the sanitizer build takes for anything
DEADLINE = 60.0 * SLOW  # seconds a wait for the client may take: only a fault comes near it


def wait_until(condition, timeout=DEADLINE, what="the condition"):
    """Polls `condition()` until it returns a true value, which it returns; AssertionError once `timeout` seconds
    have passed without one."""
    end = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > end:
            raise AssertionError(f"{what} still false after {timeout:.0f} s")
        time.sleep(0.02)
    return value


async def until(condition, timeout=DEADLINE, what="the condition"):
    """wait_until() for a coroutine: the event loop runs while it waits."""
    end = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > end:
            raise AssertionError(f"{what} still false after {timeout:.0f} s")
        await asyncio.sleep(0.02)
    return value


def tcp_sockets(port=None):
    """The TCP sockets this process holds open (to the server on `port`, when given)."""
    with open("/proc/self/net/tcp") as f:
        rows = [line.split() for line in list(f)[1:]]
    tcp = {r[9] for r in rows if port is None or int(r[2].split(":")[1], 16) == port}
    n = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            link = os.readlink(f"/proc/self/fd/{fd}")
        except FileNotFoundError:  # closed meanwhile (the listing's own descriptor, for one)
            continue
        n += link.startswith("socket:[") and link[8:-1] in tcp
    return n


def sdk_for(base, timeout_secs=None, api_key=API_KEY, pool=None):
    """An SDK whose four families all point at `base` (a server URL without path)."""
    http = HttpConfig(timeout_secs=timeout_secs, pool_max_idle_per_host=pool)
    return TrelvaneSdk(SdkFullConfig(
        api_key, http=http,
        admin=AdminConfig(base + "/v0/"), streams=StreamsConfig(base + "/streams/rest/v1/"),
        webhooks=WebhooksConfig(base + "/webhooks/rest/v1/"), kvstore=KvStoreConfig(base + "/kv/rest/v1/")))


def held_until(server, n):
    """An event for a reply's `hold`, set once `server` has recorded `n` requests: the answers it holds all wait until
    the n-th request has arrived, however slowly the requests come."""
    arrived = threading.Event()

    def watch():
        try:
            server.wait_for_requests(n)
        except AssertionError:
            pass  # a shortfall shows in the test's own checks; the held answers go in any case
        arrived.set()

    threading.Thread(target=watch, daemon=True).start()
    return arrived


def held_until_file(path):
    """An event for a reply's `hold`, set once the file `path` exists: a child process's sign that the answers may
    come."""
    exists = threading.Event()

    def watch():
        try:
            wait_until(path.exists, what=f"{path}")
        except AssertionError:
            pass  # the child's own outcome fails the test; the held answers go in any case
        exists.set()

    threading.Thread(target=watch, daemon=True).start()
    return exists


class CountedReports:
    """A stream (standard error) that counts the whole reports of outcomes posted to a closed loop written through
    it."""

    def __init__(self, out):
        self.out, self.written = out, ""

    @property
    def count(self):
        return self.written.count("RuntimeError: Event loop is closed\n")

    def write(self, text):
        self.written += text
        return self.out.write(text)

    def __getattr__(self, name):
        return getattr(self.out, name)

    def wait(self, n=1):
        """Returns once `n` reports were written."""
        wait_until(lambda: self.count >= n, what=f"{n} posting errors")


CHAINS_BODY = ('{"data":[{"slug":"ethereum","networks":[{"slug":"mainnet","name":"Mainnet","chain_id":1}],'
               '"is_select_chain":true},{"slug":"solana"}]}')


def property_names(cls):
    """The names of a class's properties, in definition order."""
    return [k for k, d in vars(cls).items() if isinstance(d, types.GetSetDescriptorType)]


def plain(value):
    """A record as {"_": class name, property: value, ...}, recursively; other values unchanged."""
    if isinstance(value, list):
        return [plain(v) for v in value]
    cls = type(value)
    if cls.__module__ == "builtins" and cls.__name__ in _core.__all__:
        props = property_names(cls)
        return {"_": cls.__name__, **{k: plain(getattr(value, k)) for k in props}}
    return value


def rec(cls, /, **fields):
    """The plain() form of an instance of class `cls`."""
    return {"_": cls, **fields}


@dataclass
class Case:
    """One operation call: the reply the server gives, the request it must see and the plain() result."""
    id: str
    call: Callable[[Any], Any]
    reply: str  # response body (status 200 unless `status` says otherwise)
    method: str
    target: str
    body: bytes  # b"" when no body is sent
    expected: Any  # plain() of the result
    status: int = 200


async def run_case(server, client, case):
    """Awaits `case.call(client)` against `server` and checks the request seen and the decoded result."""
    server.reply(case.status, case.reply)
    result = await case.call(client)
    [sent] = server.wait_for_requests(1)
    assert (sent.method, sent.target, sent.body) == (case.method, case.target, case.body)
    assert plain(result) == case.expected
