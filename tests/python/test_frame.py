"""The asynchronous frame and the transport, proved with list_chains, get_endpoints and show_endpoint."""

import asyncio
import json
import subprocess
import sys
import textwrap
import threading
from collections.abc import Sequence
from pathlib import Path

import numpy as np
import pytest

from helpers import API_KEY, CHAINS_BODY, DEADLINE, held_until_file, sdk_for, until
from support import unused_port
from support.process import server_process
from trelvane_sdk import _core
from trelvane_sdk._core import (ApiError, ConnectionError, DecodeError, EvmWalletFilterTemplate, HttpError, TimeoutError,
                               TrelvaneError)


async def test_request_headers_and_decoded_result(server):
    server.reply(200, CHAINS_BODY)
    res = await sdk_for(server.url).admin.list_chains()
    (req,) = server.requests
    assert (req.method, req.target, req.body) == ("GET", "/v0/chains", b"")
    names = [n.lower() for n, _ in req.headers]
    assert req.header("accept") == "application/json"
    assert req.header("content-type") == "application/json"
    assert req.header("x-api-key") == API_KEY
    for absent in ("user-agent", "accept-encoding", "expect"):
        assert absent not in names
    assert type(res) is _core.ListChainsResponse
    eth, sol = res.data
    assert (eth.slug, eth.is_select_chain, sol.slug, sol.networks, sol.is_select_chain) == \
        ("ethereum", True, "solana", [], None)
    (net,) = eth.networks
    assert (net.slug, net.name, net.chain_id) == ("mainnet", "Mainnet", 1)
    assert res.error is None


async def test_result_records_hold_copies_and_convert(server):
    server.reply(200, CHAINS_BODY)
    res = await sdk_for(server.url).admin.list_chains()
    first = res.data
    first.append(1)
    assert len(res.data) == 2 and res.data is not res.data
    chain = res.data[0]
    chain.is_select_chain = np.bool_(False)
    assert chain.is_select_chain is False
    with pytest.raises(TypeError) as info:
        chain.is_select_chain = 1
    assert str(info.value) == "argument 'is_select_chain': 'int' object cannot be cast as 'bool'"
    chain.networks = ()
    assert chain.networks == []
    with pytest.raises(TypeError) as info:
        chain.networks = {1}
    assert str(info.value) == "argument 'networks': 'set' object cannot be cast as 'Sequence'"
    with pytest.raises(TypeError):
        chain.networks = "abc"
    with pytest.raises(TypeError) as info:
        chain.networks = [1]
    assert str(info.value) == "argument 'networks': 'int' object cannot be cast as 'ChainNetwork'"
    net = res.data[0].networks[0]
    chain.networks = [net, net]
    assert [n.slug for n in chain.networks] == ["mainnet", "mainnet"]


async def test_nested_records_behave_as_copies(server):
    server.reply(200, CHAINS_BODY)
    res = await sdk_for(server.url).admin.list_chains()
    eth = res.data[0]
    net = eth.networks[0]
    twin = res.data[0]
    # A change to a child leaves its parent and its siblings alone, and the other way round.
    eth.slug = "changed"
    net.name = "renamed"
    assert (res.data[0].slug, twin.slug, res.data[0].networks[0].name) == ("ethereum", "ethereum", "Mainnet")
    assert eth.networks[0].name == "Mainnet"
    res.data = []
    assert (twin.slug, twin.networks[0].slug, net.slug, net.name) == ("ethereum", "mainnet", "mainnet", "renamed")
    twin.networks = [net]
    assert twin.networks[0].name == "renamed" and net.chain_id == 1
    del res, eth
    import gc
    gc.collect()
    assert (twin.slug, net.name) == ("ethereum", "renamed")


@pytest.mark.parametrize("kwargs,target", [
    ({}, "/v0/endpoints"),
    ({"limit": 10, "networks": ["mainnet"]}, "/v0/endpoints?limit=10&networks%5B%5D=mainnet"),
    ({"search": "a b&c", "dedicated": True, "tag_ids": [1, 2], "labels": []},
     "/v0/endpoints?search=a+b%26c&dedicated=true&tag_ids%5B%5D=1&tag_ids%5B%5D=2"),
])
async def test_get_endpoints_query(server, kwargs, target):
    server.reply(200, '{"data":[]}')
    res = await sdk_for(server.url).admin.get_endpoints(**kwargs)
    assert server.requests[0].target == target
    assert res.data == [] and res.pagination is None


class Reported(Sequence):
    """A sequence whose length is whatever it is told to report; iteration yields `items`."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length

    def __getitem__(self, i):
        return self.items[i]


LENGTHS = [2 ** 62, 10 ** 9, 0, 1, 2 ** 63, ValueError("no length")]
LENGTH_IDS = ["2**62", "10**9", "zero", "too-small", "beyond-ssize_t", "len-fails"]


@pytest.mark.parametrize("length", LENGTHS, ids=LENGTH_IDS)
async def test_list_argument_length_is_a_hint_only(server, length):
    server.reply(200, '{"data":[]}')
    await sdk_for(server.url).admin.get_endpoints(networks=Reported(["a", "b c"], length),
                                                  tag_ids=Reported([7, -1, 0], length))
    assert server.requests[0].target == ("/v0/endpoints?networks%5B%5D=a&networks%5B%5D=b+c"
                                         "&tag_ids%5B%5D=7&tag_ids%5B%5D=-1&tag_ids%5B%5D=0")


@pytest.mark.parametrize("length", LENGTHS, ids=LENGTH_IDS)
def test_list_property_length_is_a_hint_only(length):
    t = EvmWalletFilterTemplate(Reported(["0x1", "0x2", "0x3"], length))
    assert t.wallets == ["0x1", "0x2", "0x3"]
    t.wallets = Reported(["0x4"], length)
    assert t.wallets == ["0x4"]
    t.wallets = Reported([], length)
    assert t.wallets == []


@pytest.mark.parametrize("arg,target", [
    ("abc", "/v0/endpoints/abc"),
    ("a/b", "/v0/endpoints/a%2Fb"),
    ("../x", "/v0/endpoints/..%2Fx"),
    ("a?b#c", "/v0/endpoints/a%3Fb%23c"),
    ("caf\u00e9 %", "/v0/endpoints/caf%C3%A9%20%25"),
])
async def test_path_arguments_are_one_segment(server, arg, target):
    server.reply(404, "nope")
    with pytest.raises(ApiError):
        await sdk_for(server.url).admin.show_endpoint(arg)
    assert server.requests[0].target == target


@pytest.mark.parametrize("arg", ["", ".", ".."])
async def test_path_arguments_refused(server, arg):
    client = sdk_for(server.url).admin
    with pytest.raises(ValueError) as info:
        client.show_endpoint(arg)
    assert "'id'" in str(info.value) or "'endpoint_id'" in str(info.value)
    assert server.requests == []


@pytest.mark.parametrize("status,body,exc,message", [
    (404, "not found", ApiError, "API error (status 404): not found"),
    (500, "", ApiError, "API error (status 500): "),
    (304, "", ApiError, "API error (status 304): "),
    (200, "oops", DecodeError, "Failed to decode response: expected value at line 1 column 1\nBody: oops"),
    (204, "", DecodeError, "Failed to decode response: EOF while parsing a value at line 1 column 0\nBody: "),
    (200, '{"data":[]} {}', DecodeError,
     'Failed to decode response: trailing characters at line 1 column 13\nBody: {"data":[]} {}'),
])
async def test_status_and_body_errors(server, status, body, exc, message):
    server.reply(status, body)
    with pytest.raises(exc) as info:
        await sdk_for(server.url).admin.list_chains()
    err = info.value
    assert str(err) == message and type(err) is exc and isinstance(err, TrelvaneError)
    assert err.body == body
    if exc is ApiError:
        assert err.status == status
    else:
        assert not hasattr(err, "status")


async def test_invalid_utf8_is_replaced(server):
    server.reply(400, b"a\xffb\xe2\x82")
    with pytest.raises(ApiError) as info:
        await sdk_for(server.url).admin.list_chains()
    assert info.value.body == "a\ufffdb\ufffd"


async def test_refused_connection():
    port = unused_port()
    with pytest.raises(ConnectionError) as info:
        await sdk_for(f"http://127.0.0.1:{port}").admin.list_chains()
    assert str(info.value) == f"HTTP error: error sending request for url (http://127.0.0.1:{port}/v0/chains)"
    assert isinstance(info.value, HttpError)


async def test_reset_after_request_is_http_error(server):
    server.reply(200, "", fault="reset")
    with pytest.raises(HttpError) as info:
        await sdk_for(server.url).admin.list_chains()
    assert type(info.value) is HttpError


async def test_timeout(server):
    server.reply(200, "", fault="stall")
    with pytest.raises(TimeoutError) as info:
        await sdk_for(server.url, timeout_secs=1).admin.list_chains()
    assert str(info.value).startswith("HTTP error: error sending request for url (")
    assert not isinstance(info.value, builtins_timeout())


def builtins_timeout():
    import builtins
    return builtins.TimeoutError


async def test_zero_timeout_fails_at_once(server):
    server.reply(200, CHAINS_BODY)
    with pytest.raises(TimeoutError):
        await sdk_for(server.url, timeout_secs=0).admin.list_chains()


async def test_redirect_followed_and_key_dropped_across_origins(server, server_factory):
    other = server_factory()
    other.reply(200, CHAINS_BODY)
    server.enqueue(301, "", headers=[("Location", "/v0/moved")])
    server.enqueue(302, "", headers=[("Location", other.url + "/elsewhere")])
    res = await sdk_for(server.url).admin.list_chains()
    assert res.data[0].slug == "ethereum"
    assert [r.target for r in server.requests] == ["/v0/chains", "/v0/moved"]
    assert server.requests[1].header("x-api-key") == API_KEY
    (hop,) = other.requests
    assert hop.target == "/elsewhere" and hop.header("x-api-key") is None


async def test_redirect_loop(server):
    server.reply(302, "", headers=[("Location", "/v0/chains")])
    with pytest.raises(HttpError) as info:
        await sdk_for(server.url).admin.list_chains()
    assert str(info.value) == f"HTTP error: error following redirect for url ({server.url}/v0/chains)"
    assert len(server.requests) == 11


async def test_http2_over_tls(tls_server, trusted_ca):
    tls_server.reply(200, CHAINS_BODY)
    res = await sdk_for(tls_server.url).admin.list_chains()
    assert res.data[1].slug == "solana"
    (req,) = tls_server.requests
    assert req.version == "HTTP/2" and req.header("x-api-key") == API_KEY


async def test_untrusted_certificate_is_a_connect_failure(untrusted_tls_server, trusted_ca):
    with pytest.raises(ConnectionError):
        await sdk_for(untrusted_tls_server.url).admin.list_chains()


@pytest.mark.parametrize("call,method,path,names", [
    (lambda s: s.admin.list_chains(), "GET", "/v0/chains", ["accept", "content-type", "host", "x-api-key"]),
    (lambda s: s.kvstore.create_set("k", "v"), "POST", "/kv/rest/v1/sets",
     ["accept", "content-length", "content-type", "host", "x-api-key"]),
], ids=["without-body", "with-body"])
async def test_http_proxy_gets_the_request_headers_only(server, proxy, monkeypatch, call, method, path, names):
    server.reply(200, CHAINS_BODY)
    monkeypatch.setenv("HTTP_PROXY", proxy.url)
    await call(sdk_for(server.url))
    (req,) = proxy.requests
    assert (req.method, req.target) == (method, server.url + path)
    assert sorted(n.lower() for n, _ in req.headers) == names


async def test_no_proxy_while_request_method_is_set(server, proxy, monkeypatch):
    server.reply(200, CHAINS_BODY)
    monkeypatch.setenv("HTTP_PROXY", proxy.url)
    monkeypatch.setenv("REQUEST_METHOD", "GET")
    await sdk_for(server.url).admin.list_chains()
    assert proxy.requests == [] and len(server.requests) == 1


@pytest.mark.parametrize("call,result", [
    (lambda s: s.admin.list_chains(), "ListChainsResponse"),
    (lambda s: s.kvstore.delete_set("k"), "NoneType"),  # ends at the head, after the tunnel's own
], ids=["record", "unit"])
async def test_https_through_proxy_connect_carries_no_key(tls_server, proxy, trusted_ca, monkeypatch, call, result):
    tls_server.reply(200, CHAINS_BODY)
    monkeypatch.setenv("HTTPS_PROXY", proxy.url)
    assert type(await call(sdk_for(tls_server.url))).__name__ == result
    (connect,) = proxy.requests
    assert connect.method == "CONNECT" and [n.lower() for n, _ in connect.headers] == ["host"]
    (req,) = tls_server.requests
    assert req.header("x-api-key") == API_KEY


async def test_cancellation_abandons_the_request(server):
    server.reply(200, "", fault="stall")
    fut = sdk_for(server.url).admin.list_chains()
    server.wait_for_requests(1)
    fut.cancel()
    with pytest.raises(asyncio.CancelledError):
        await fut
    await asyncio.sleep(0.05)
    assert fut.cancelled()


async def test_operations_overlap_and_run_without_await(server):
    server.reply(200, CHAINS_BODY)
    client = sdk_for(server.url).admin
    futs = [client.list_chains() for _ in range(20)]
    results = await asyncio.gather(*futs)
    assert all(r.data[0].slug == "ethereum" for r in results)
    assert len(server.requests) == 20


# Answers every request once `n` requests have arrived, or `delay` seconds after it arrived, whichever comes
# first. asyncio: thousands of held connections cost no threads.
HOLDING_SERVER = textwrap.dedent("""
    import asyncio, sys

    async def main():
        n, delay, body = int(sys.argv[2]), float(sys.argv[3]), sys.argv[4].encode()
        arrived = 0
        all_in = asyncio.Event()

        async def serve(reader, writer):
            nonlocal arrived
            try:
                while True:
                    await reader.readuntil(b"\\r\\n\\r\\n")
                    arrived += 1
                    if arrived >= n:
                        all_in.set()
                    try:
                        await asyncio.wait_for(all_in.wait(), delay)
                    except asyncio.TimeoutError:
                        pass
                    writer.write(b"HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\n\\r\\n%s" % (len(body), body))
                    await writer.drain()
            except (asyncio.IncompleteReadError, ConnectionError, asyncio.CancelledError):
                pass  # the client went away, or the server stops
            finally:
                writer.close()

        server = await asyncio.start_server(serve, "127.0.0.1", 0, backlog=4096)
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)

    asyncio.run(main())
""")


async def test_every_request_goes_on_the_wire_at_once():
    """1,100 requests that the server answers only when all of them have arrived: none waits for another (one that
    did would time out before the server gives up waiting)."""
    count = 1100
    with server_process(HOLDING_SERVER, str(count), str(4 * DEADLINE), CHAINS_BODY) as url:
        client = sdk_for(url, timeout_secs=int(2 * DEADLINE)).admin
        results = await asyncio.gather(*(client.list_chains() for _ in range(count)), return_exceptions=True)
    assert [type(r).__name__ for r in results] == ["ListChainsResponse"] * count


FD_LIMIT = textwrap.dedent("""
    import asyncio, collections, json, os, resource, sys
    sys.path.insert(0, sys.argv[1])
    from helpers import sdk_for

    async def main():
        client = sdk_for(sys.argv[2], timeout_secs=30).admin
        await client.list_chains()  # runtime threads, reactor and pool set up
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (len(os.listdir("/proc/self/fd")) + 40, hard))
        results = await asyncio.gather(*(client.list_chains() for _ in range(200)), return_exceptions=True)
        outcomes = collections.Counter(type(r).__name__ for r in results)
        messages = sorted({str(r) for r in results if isinstance(r, Exception)})
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        after = type(await client.list_chains()).__name__
        print(json.dumps(dict(outcomes=outcomes, messages=messages, after=after)))

    asyncio.run(main())
""")


def test_request_without_a_socket_fails_alone():
    """With the descriptor limit lowered, the requests that cannot get a socket fail with ConnectionError; the
    others complete, and once descriptors are free again so does the next call."""
    with server_process(HOLDING_SERVER, "1000000", "1", CHAINS_BODY) as url:
        tests = str(Path(__file__).resolve().parent)
        proc = subprocess.run([sys.executable, "-c", FD_LIMIT, tests, url], capture_output=True, text=True,
                              timeout=120)
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout)
    outcomes = out["outcomes"]
    assert set(outcomes) == {"ListChainsResponse", "ConnectionError"}, out
    assert outcomes["ListChainsResponse"] >= 20 and outcomes["ConnectionError"] >= 100, out
    assert out["messages"] == [f"HTTP error: error sending request for url ({url}/v0/chains)"]
    assert out["after"] == "ListChainsResponse"


async def test_client_outlives_sdk(server):
    server.reply(200, CHAINS_BODY)
    client = sdk_for(server.url).admin
    import gc
    gc.collect()
    assert (await client.list_chains()).data[0].slug == "ethereum"


def test_no_running_loop(server):
    client = sdk_for(server.url).admin
    with pytest.raises(RuntimeError) as info:
        client.list_chains()
    assert str(info.value) == "no running event loop"
    with pytest.raises(TypeError):
        client.get_endpoints(limit="x")
    with pytest.raises(OverflowError) as info:
        client.get_endpoints(limit=2 ** 31)
    assert str(info.value) == "out of range integral type conversion attempted"
    assert server.requests == []


def test_list_chains_takes_no_arguments(server):
    with pytest.raises(TypeError):
        sdk_for(server.url).admin.list_chains(1)


def test_closed_loop_prints_the_posting_error(server, tmp_path):
    closed = tmp_path / "closed"
    code = textwrap.dedent(f"""
        import asyncio, sys, time
        sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
        from helpers import CountedReports, sdk_for
        sys.stderr = reports = CountedReports(sys.stderr)
        loop = asyncio.new_event_loop()
        async def start():
            return sdk_for({server.url!r}).admin.list_chains()
        fut = loop.run_until_complete(start())
        loop.close()
        open({str(closed)!r}, "w").close()
        reports.wait()
        print("done", fut.done())
    """)
    server.reply(200, "", hold=held_until_file(closed))  # the answer comes once the loop is closed
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=2 * DEADLINE)
    assert out.returncode == 0, out.stderr
    assert "done False" in out.stdout
    assert "Event loop is closed" in out.stderr and "Traceback" in out.stderr


def test_interpreter_exit_with_requests_in_flight(server):
    code = textwrap.dedent(f"""
        import asyncio, sys
        sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
        from helpers import sdk_for
        async def main():
            c = sdk_for({server.url!r}).admin
            futs = [c.list_chains() for _ in range(50)]
            await asyncio.sleep(0.05)
        asyncio.run(main())
        print("exiting")
    """)
    server.reply(200, "{}", delay=0.1)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert "exiting" in out.stdout


# ==== Cancelled futures are left alone

CANCELLED_LEFT_ALONE = {
    # wait_for gives up; asyncio.run then closes its loop while the abandoned operation completes
    "wait-for-timeout-in-run": """
        async def main():
            try:
                await asyncio.wait_for(client.list_chains(), 0.2)
            except asyncio.TimeoutError:
                print("cancelled")
        asyncio.run(main())
    """,
    # cancelled and its loop closed before the done-callback could run: the reply still arrives
    "cancelled-then-loop-closed": """
        loop = asyncio.new_event_loop()
        async def start():
            return client.list_chains()
        fut = loop.run_until_complete(start())
        fut.cancel()
        loop.close()
        print("cancelled" if fut.cancelled() else "not cancelled")
    """,
}


@pytest.mark.parametrize("body", list(CANCELLED_LEFT_ALONE.values()), ids=list(CANCELLED_LEFT_ALONE))
def test_cancelled_future_gets_no_completion_posted(server, body, tmp_path):
    cancelled = tmp_path / "cancelled"
    code = textwrap.dedent(f"""
        import asyncio, sys, time
        sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
        from helpers import sdk_for
        client = sdk_for({server.url!r}).admin
    """) + textwrap.dedent(body) + textwrap.dedent(f"""
        open({str(cancelled)!r}, "w").close()
        time.sleep(1.0)  # the reply (sent now) or the abandonment has been completed by now
        print("done")
    """)
    server.reply(200, CHAINS_BODY, hold=held_until_file(cancelled))  # the answer comes once the call was given up
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=2 * DEADLINE)
    assert (out.returncode, out.stdout, out.stderr) == (0, "cancelled\ndone\n", "")


# ==== Where each step of an operation runs

class WatchedFuture(asyncio.Future):
    """Records every cancelled() question and which posted call set the outcome."""

    def cancelled(self):
        self.get_loop().log.append(("asked", self, threading.get_ident()))
        return super().cancelled()

    def set_result(self, result):
        self.get_loop().log.append(("set", self, self.get_loop().running_post))
        super().set_result(result)

    def set_exception(self, exception):
        self.get_loop().log.append(("set", self, self.get_loop().running_post))
        super().set_exception(exception)


class WatchedLoop(asyncio.SelectorEventLoop):
    """Counts call_soon_threadsafe with its keyword arguments; its futures are WatchedFutures."""

    def __init__(self):
        super().__init__()
        self.log = []  # ("asked", future, thread) | ("post", number, thread, kwargs) | ("set", future, number)
        self.running_post = None

    def create_future(self):
        return WatchedFuture(loop=self)

    def call_soon_threadsafe(self, callback, *args, **kwargs):
        number = sum(e[0] == "post" for e in self.log)
        self.log.append(("post", number, threading.get_ident(), kwargs))

        def run(*a):
            self.running_post = number
            try:
                callback(*a)
            finally:
                self.running_post = None

        return super().call_soon_threadsafe(run, *args, **kwargs)


STREAM_BODY = ('{"id":"s1","name":"n","status":"active","created_at":"2024-05-01T12:00:00Z",'
               '"updated_at":"2024-05-02T08:30:00Z","sequence":7,"network":"ethereum-mainnet","dataset":"block",'
               '"region":"usa_east","start_range":100,"end_range":-1}')

# (id, call on an SDK pointing at the server / at a closed port, check of the outcome)
MIXED = [
    ("result", lambda s, dead: s.admin.list_chains(), lambda r: r.data[0].slug == "ethereum"),
    ("stream", lambda s, dead: s.streams.get_stream("s1"), lambda r: type(r) is _core.Stream and r.sequence == 7),
    ("none", lambda s, dead: s.streams.delete_stream("s1"), lambda r: r is None),
    ("api-error", lambda s, dead: s.admin.show_endpoint("missing"),
     lambda r: type(r) is ApiError and (r.status, r.body) == (404, "gone")),
    ("decode-error", lambda s, dead: s.admin.show_endpoint("garbled"),
     lambda r: type(r) is DecodeError and r.body == "oops"),
    ("connection-error", lambda s, dead: dead.admin.list_chains(), lambda r: type(r) is ConnectionError),
    ("word-read-in-task", lambda s, dead: s.streams.test_filter("n", "nope", "1"), lambda r: type(r) is ValueError),
]


@pytest.fixture
def mixed_routes(server):
    server.route("GET", "/v0/chains", 200, CHAINS_BODY)
    server.route("GET", "/v0/endpoints/missing", 404, "gone")
    server.route("GET", "/v0/endpoints/garbled", 200, "oops")
    server.route("GET", "/streams/rest/v1/streams/s1", 200, STREAM_BODY)
    server.route("DELETE", "/streams/rest/v1/streams/s1", 200, "")
    return server


def run_watched(main):
    with asyncio.Runner(loop_factory=WatchedLoop) as runner:
        return runner.run(main(runner.get_loop())), runner.get_loop()


def test_one_post_per_operation_after_an_off_loop_question(mixed_routes, monkeypatch):
    made_on = []  # (exception class, thread) of ApiError/DecodeError instances

    def recording_init(cls):
        base = cls.__init__

        def init(self, *args):
            made_on.append((cls, threading.get_ident()))
            base(self, *args)
        return init

    for cls in (ApiError, DecodeError):
        monkeypatch.setattr(cls, "__init__", recording_init(cls))
    sdk, dead = sdk_for(mixed_routes.url), sdk_for(f"http://127.0.0.1:{unused_port()}")
    rounds = 6

    async def main(loop):
        first = len(loop.log)  # before the calls: an outcome may be posted while later calls are still made
        futs = [call(sdk, dead) for _ in range(rounds) for _, call, _ in MIXED]
        outcomes = await asyncio.gather(*futs, return_exceptions=True)
        return futs, outcomes, loop.log[first:], threading.get_ident()

    (futs, outcomes, log, loop_thread), loop = run_watched(main)
    n = len(futs)
    checks = [check for _ in range(rounds) for _, _, check in MIXED]
    assert [check(o) for check, o in zip(checks, outcomes)] == [True] * n, outcomes
    posts = [e for e in log if e[0] == "post"]
    assert len(posts) == n
    assert all(kwargs == {"context": None} and thread != loop_thread for _, _, thread, kwargs in posts)
    post_at = {e[1]: (i, e[2]) for i, e in enumerate(log) if e[0] == "post"}
    set_by = {}
    for e in log:
        if e[0] == "set":
            assert e[1] not in set_by and e[2] is not None
            set_by[e[1]] = e[2]
    assert sorted(set_by.values()) == sorted(post_at) and set(map(id, set_by)) == set(map(id, futs))
    for fut, number in set_by.items():
        at, poster = post_at[number]
        # asked off the loop's thread, by the thread that posted its completion, before the post
        asked = [i for i, e in enumerate(log[:at]) if e[0] == "asked" and e[1] is fut and e[2] != loop_thread]
        assert asked and log[asked[-1]][2] == poster
    # ApiError and DecodeError instances are made inside the task: neither on the loop nor at completion
    posters = {thread for _, _, thread, _ in posts}
    assert sorted(cls.__name__ for cls, _ in made_on) == ["ApiError"] * rounds + ["DecodeError"] * rounds
    assert all(thread != loop_thread and thread not in posters for _, thread in made_on)


def test_cancelled_operation_is_asked_off_the_loop_and_never_posted(server):
    answer = threading.Event()  # the answer comes only once the call was cancelled
    server.reply(200, CHAINS_BODY, hold=answer)
    client = sdk_for(server.url).admin

    async def main(loop):
        fut = client.list_chains()
        server.wait_for_requests(1)
        first = len(loop.log)
        fut.cancel()
        answer.set()
        with pytest.raises(asyncio.CancelledError):
            await fut
        me = threading.get_ident()
        # the abandoned transfer completes, and its outcome is asked for off the loop
        await until(lambda: any(e[0] == "asked" and e[1] is fut and e[2] != me for e in loop.log[first:]),
                    what="the question off the loop")
        return fut, loop.log[first:], me

    (fut, log, loop_thread), _ = run_watched(main)
    assert [e for e in log if e[0] == "post" or e[0] == "set" and e[1] is fut] == []
    assert any(e[0] == "asked" and e[1] is fut and e[2] != loop_thread for e in log)


def test_completions_in_waves_get_their_own_outcome_and_keep_nothing(mixed_routes):
    # Completions run back to back reuse the completion machinery's objects: every future still gets its own
    # kind of outcome, and nothing keeps a future or its value once it was awaited.
    import gc
    import weakref

    sdk = sdk_for(mixed_routes.url)
    kinds = [("result", lambda: sdk.admin.list_chains()), ("api-error", lambda: sdk.admin.show_endpoint("missing"))]

    async def main():
        refs, wrong = [], []
        for wave in range(20):
            order = kinds if wave % 2 == 0 else kinds[::-1]
            futs = [(name, call()) for _ in range(8) for name, call in order]
            outcomes = await asyncio.gather(*(f for _, f in futs), return_exceptions=True)
            for (name, fut), out in zip(futs, outcomes):
                if (name == "api-error") != (type(out) is ApiError):
                    wrong.append((wave, name, out))
                refs.append(weakref.ref(fut))
                if type(out) is ApiError:
                    refs.append(weakref.ref(out))
        return refs, wrong

    refs, wrong = asyncio.run(main())
    assert wrong == []
    gc.collect()
    assert [r for r in refs if r() is not None] == []
