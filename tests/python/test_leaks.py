"""No Python object outlives its operation: ten thousand operations of every outcome leave the live instances of
the module's classes, its exceptions, asyncio futures and the references to shared objects where they were."""

import asyncio
import gc
import json
import subprocess
import sys
import textwrap
import threading
import time
import weakref
from collections import Counter
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, DEADLINE, SANITIZED, plain, sdk_for
from support import unused_port
from support.process import server_process
from trelvane_sdk import _core
from trelvane_sdk._core import ApiError, BulkAddTagResponse, ConnectionError, DecodeError, EvmWalletFilterArgs, \
    EvmWalletFilterTemplate, GetSetResponse, GetUsageByTagResponse, HttpError, ListChainsResponse, \
    ListContainsItemResponse, ListInvoicesResponse, ListTeamsResponse, ListWebhooksResponse, \
    ListStreamsResponse, ShowEndpointResponse, Stream, StreamWebhookDestination, TimeoutError, Webhook, \
    WebhookAttributes, WebhookDestinationAttributes

OPS = 10_000
WAVE = 500  # operations in flight at once
BLOCKS_BOUND = 2_000  # allocator blocks the run may leave behind: caches, not one per operation

# a destination configuration kept as text, with an integer beyond 64 bits
WEBHOOK = ('{"id":"w1","name":"n","status":"active","network":"x","created_at":"t","destination_attributes":'
           '{"url":"u","min":18446744073709551616,"r":[1.5,{"b":null,"a":"\\u00e9"}]}}')

# a stream with its destination pair apart and an extra destination in standalone form
STREAM = ('{"id":"s1","name":"n","status":"active","created_at":"c","updated_at":"u","sequence":7,"network":"x",'
          '"dataset":"block","region":"usa_east","start_range":1,"end_range":-1,'
          '"destination_attributes":{"url":"https://h.example/s","max_retry":3,"retry_interval_sec":5,'
          '"post_timeout_sec":10,"compression":"gzip"},"memo":"m","destination":"webhook","extra_destinations":'
          '[["webhook",{"url":"https://h.example/t","max_retry":1,"retry_interval_sec":1,"post_timeout_sec":1,'
          '"compression":"none"}]],"address_book_config":{"address_book_id":"ab","elements_filter_paths":["$.to"]}}')

SERVER = textwrap.dedent("""
    s.reply(200, sys.argv[2])
    s.route("GET", "/v0/endpoints/ok", 200, '{"error":"none"}')
    s.route("GET", "/v0/endpoints/missing", 404, "missing")
    s.route("GET", "/v0/endpoints/bad", 200, "[1")
    s.route("GET", "/v0/endpoints/reset", fault="reset")
    s.route("GET", "/v0/endpoints/stall", fault="stall")
    s.route("GET", "/v0/usage/rpc/by-tag", 200, '{"data":{"tags":[[9,"x",4,2]],"start_time":1}}')
    s.route("POST", "/v0/endpoints/bulk/tags", 200,
            '{"data":{"total":1,"updated_count":1,"failed_count":0,"results":[["e1",true]],"tag":[9,"x"]}}')
    s.route("GET", "/v0/billing/invoices", 200,
            '{"data":{"invoices":[["in_1","paid","manual",[["Plan",5]],0,0,0,0,0,0]]}}')
    s.route("GET", "/v0/teams", 200,
            '{"data":[{"id":1,"name":"Core","members_count":0,"users":[{"id":7,"email":"a@b.c","status":"pending"}]}]}')
    s.route("GET", "/webhooks/rest/v1/webhooks", 200,
            '{"data":[%s,%s],"pageInfo":{"limit":5,"offset":0,"total":2}}' % (sys.argv[3], sys.argv[3]))
    s.route("POST", "/webhooks/rest/v1/webhooks/template", 200, sys.argv[3])
    s.route("GET", "/streams/rest/v1/streams", 200,
            '{"data":[%s,%s],"pageInfo":{"limit":5,"offset":0,"total":2}}' % (sys.argv[4], sys.argv[4]))
    s.route("POST", "/streams/rest/v1/streams", 200, sys.argv[4])
    s.route("GET", "/kv/rest/v1/sets/ok", 200, '{"data":{"value":"v"}}')
    s.route("GET", "/kv/rest/v1/sets/bad", 200, '{"data":{"value":1}}')
    s.route("GET", "/kv/rest/v1/lists/ok/contains", 200, '{"data":{"exists":true}}')
""")


@pytest.fixture(scope="module")
def leak_url():
    """A server in its own process, so that its threads and records stay out of the counts."""
    with server_process(SERVER, CHAINS_BODY, WEBHOOK, STREAM) as url:
        yield url


class Run:
    """Clients for every outcome, and the argument strings (fresh objects, not interned) whose references are
    counted."""

    def __init__(self, url):
        sdk = sdk_for(url, timeout_secs=10)
        self.ok, self.streams, self.webhooks, self.kvstore = sdk.admin, sdk.streams, sdk.webhooks, sdk.kvstore
        self.short = sdk_for(url, timeout_secs=1).admin
        self.zero = sdk_for(url, timeout_secs=0).admin
        self.refused = sdk_for(f"http://127.0.0.1:{unused_port()}").admin
        self.ids = {name: "".join(name) for name in ("ok", "missing", "bad", "reset", "stall", "label")}
        # argument objects handed to operations: wrappers, unions and lists, each referenced by its operation
        # only while that runs
        self.objects = {
            "destination": WebhookDestinationAttributes("".join("https://h"), compression="".join("gzip")),
            "template": EvmWalletFilterArgs(EvmWalletFilterTemplate(["".join("0xa")])),
            "ids": ["".join("e1"), "".join("e2")],
            "stream destination": StreamWebhookDestination(WebhookAttributes("".join("https://h"), 3, 5, 10,
                                                                             "".join("gzip"))),
        }

    def start(self, kind):
        """Starts one operation of `kind`; returns its future and the outcome type expected."""
        if kind == "chains":
            return self.ok.list_chains(), ListChainsResponse
        if kind == "show":
            return self.ok.show_endpoint(self.ids["ok"]), ShowEndpointResponse
        if kind == "api":
            return self.ok.show_endpoint(self.ids["missing"]), ApiError
        if kind == "decode":
            return self.ok.show_endpoint(self.ids["bad"]), DecodeError
        if kind == "http":
            return self.ok.show_endpoint(self.ids["reset"]), HttpError
        if kind == "connection":
            return self.refused.show_endpoint(self.ids["ok"]), ConnectionError
        if kind == "timeout-at-once":
            return self.zero.show_endpoint(self.ids["ok"]), TimeoutError
        if kind == "timeout":
            return self.short.show_endpoint(self.ids["stall"]), TimeoutError
        if kind == "usage":
            return self.ok.get_usage_by_tag(end_time=2), GetUsageByTagResponse
        if kind == "bulk":
            return self.ok.bulk_add_tag(self.objects["ids"], self.ids["label"]), BulkAddTagResponse
        if kind == "invoices":
            return self.ok.list_invoices(), ListInvoicesResponse
        if kind == "teams":
            return self.ok.list_teams(), ListTeamsResponse
        if kind == "webhooks":
            return self.webhooks.list_webhooks(limit=5), ListWebhooksResponse
        if kind == "webhook":
            o = self.objects
            return self.webhooks.create_webhook_from_template(self.ids["ok"], self.ids["ok"], o["destination"],
                                                              o["template"]), Webhook
        if kind == "refused":
            # a list where the union belongs: refused at call time, after the destination converted
            fut = asyncio.get_running_loop().create_future()
            try:
                self.webhooks.create_webhook_from_template(self.ids["ok"], self.ids["ok"],
                                                           self.objects["destination"], self.objects["ids"])
            except TypeError as e:
                fut.set_exception(e)
            return fut, TypeError
        if kind == "streams":
            return self.streams.list_streams(limit=5), ListStreamsResponse
        if kind == "stream":
            o = self.objects
            return self.streams.create_stream(self.ids["ok"], self.ids["ok"], "block", "usa_east", 1, 2,
                                              o["stream destination"], "".join("growth"), 0,
                                              extra_destinations=[o["stream destination"]]), Stream
        if kind == "kv-get":
            return self.kvstore.get_set(self.ids["ok"]), GetSetResponse
        if kind == "kv-decode":
            return self.kvstore.get_set(self.ids["bad"]), DecodeError
        if kind == "kv-contains":
            return self.kvstore.list_contains_item(self.ids["ok"], self.ids["label"]), ListContainsItemResponse
        if kind == "cancelled":
            fut = self.ok.show_endpoint(self.ids["stall"])
            asyncio.get_running_loop().call_later(0.01, fut.cancel)
            return fut, asyncio.CancelledError
        raise AssertionError(kind)


# "timeout" costs a second: it runs in the first wave only.
MIX = ["chains"] * 2 + ["show"] * 2 + ["api", "decode", "http", "connection", "timeout-at-once", "cancelled"] + \
    ["usage", "bulk", "invoices", "teams", "webhooks", "webhook", "refused", "streams", "stream", "kv-get",
     "kv-decode", "kv-contains"]


async def wave(run, kinds):
    """Runs `kinds` at once; returns the count of each outcome type, checking each against its kind."""
    started = [run.start(k) for k in kinds]
    outcomes = await asyncio.gather(*(f for f, _ in started), return_exceptions=True)
    seen = Counter()
    for (fut, expected), out in zip(started, outcomes):
        assert type(out) is expected, (expected, out)
        plain(out)  # every attribute of a result read once, nested views and kept text included
        seen[expected.__name__] += 1
    return seen


async def operations(run, total):
    seen = await wave(run, ["timeout"] * 20 + [MIX[i % len(MIX)] for i in range(WAVE - 20)])
    done = WAVE
    while done < total:
        n = min(WAVE, total - done)
        seen += await wave(run, [MIX[(done + i) % len(MIX)] for i in range(n)])
        done += n
    return seen


def module_types():
    return [t for t in (getattr(_core, n) for n in _core.__all__) if isinstance(t, type)]


def members(value):
    """The objects a list or record argument holds (the values its attributes hand out), None aside."""
    if isinstance(value, list):
        return list(value)
    return [getattr(value, k) for k in sorted(plain(value)) if k != "_" and getattr(value, k) is not None]


def snapshot(run):
    """Counts of everything that must come back to where it was."""
    gc.collect()
    live = Counter(type(o).__name__ for o in gc.get_objects()
                   if isinstance(o, (asyncio.Future, _core.TrelvaneError)))
    return {
        # every instance of a heap type holds a reference to its type
        "type refs": {t.__name__: sys.getrefcount(t) for t in module_types()},
        "live futures and exceptions": live,
        "loop refs": sys.getrefcount(asyncio.get_running_loop()),
        "argument refs": {k: sys.getrefcount(v) for k, v in run.ids.items()},
        "argument object refs": {k: (sys.getrefcount(v), [sys.getrefcount(x) for x in members(v)])
                                 for k, v in run.objects.items()},
        "client refs": [sys.getrefcount(c) for c in (run.ok, run.short, run.zero, run.refused, run.streams,
                                                      run.webhooks, run.kvstore)],
    }


async def test_ten_thousand_operations_leave_no_object_behind(leak_url):
    run = Run(leak_url)
    await operations(run, 2 * WAVE)  # warm-up: caches, pools, the runtime
    await asyncio.sleep(0)
    before, blocks = snapshot(run), sys.getallocatedblocks()

    seen = await operations(run, OPS)
    await asyncio.sleep(0)  # the loop lets go of the last completed futures

    assert sum(seen.values()) == OPS
    assert set(seen) == {"ListChainsResponse", "ShowEndpointResponse", "ApiError", "DecodeError", "HttpError",
                         "ConnectionError", "TimeoutError", "CancelledError", "GetUsageByTagResponse",
                         "BulkAddTagResponse", "ListInvoicesResponse", "ListTeamsResponse", "ListWebhooksResponse",
                         "Webhook", "TypeError", "ListStreamsResponse", "Stream", "GetSetResponse",
                         "ListContainsItemResponse"}
    # A cancelled operation lets go of its future and loop once the native side has ended it, which may be a moment
    # after the loop saw the future cancelled.
    end = time.monotonic() + DEADLINE
    while (now := snapshot(run)) != before and time.monotonic() < end:
        await asyncio.sleep(0.05)
    assert now == before
    assert sys.getallocatedblocks() - blocks < BLOCKS_BOUND


def test_loop_closed_with_outcomes_waiting_is_freed(leak_url):
    """Outcomes handed to a loop that stops and is closed before setting them go with the loop."""
    client = sdk_for(leak_url).admin
    refs = []
    for _ in range(5):
        loop = asyncio.new_event_loop()

        async def burst():
            await client.show_endpoint("ok")  # an outcome has reached this loop already
            return [client.show_endpoint("ok") for _ in range(100)]  # these arrive after it stopped

        futs = loop.run_until_complete(burst())
        time.sleep(0.5)  # the other replies arrive; their outcomes wait for the stopped loop
        loop.close()
        assert sum(not f.done() for f in futs) > 0
        refs += [weakref.ref(loop), weakref.ref(futs[-1])]
        del loop, futs
    # An outcome holds its loop until it has arrived. One that arrived after a close printed its posting error,
    # which keeps nothing of it: the interpreter's last exception is left as it was.
    last = [getattr(sys, name, None) for name in LAST_ERROR]

    def alive():
        gc.collect()
        return [r() is not None for r in refs]

    end = time.monotonic() + DEADLINE
    while any(left := alive()) and time.monotonic() < end:
        time.sleep(0.05)
    assert left == [False] * len(refs)
    assert [getattr(sys, name, None) for name in LAST_ERROR] == last


LAST_ERROR = ("last_exc", "last_type", "last_value", "last_traceback")
LOST_CALLS = 400
BIG_CHAINS = json.dumps({"data": [{"slug": "x" * 900, "networks": [{"slug": "m", "name": "n", "chain_id": 1}]}] * 1000})

# A loop closed at once under calls of about 1 MB each, and under small slow calls from an SDK object dropped with
# them in flight; standard error is a pipe nobody reads until the child has told its memory growth once every post
# has failed.
LOST_CHILD = textwrap.dedent("""
    import asyncio, gc, sys, weakref
    sys.path.insert(0, sys.argv[1])
    from helpers import DEADLINE, sdk_for, tcp_sockets, wait_until
    big_url, slow_url, calls = sys.argv[2], sys.argv[3], int(sys.argv[4])
    slow_port = int(slow_url.rsplit(":", 1)[1])
    big = sdk_for(big_url).admin

    def rss_mb():
        with open("/proc/self/status") as f:
            return next(int(row.split()[1]) // 1024 for row in f if row.startswith("VmRSS"))

    class Counting(asyncio.SelectorEventLoop):
        posts = 0

        def call_soon_threadsafe(self, *args, **kwargs):
            Counting.posts += 1
            return super().call_soon_threadsafe(*args, **kwargs)

    def alive():
        gc.collect()
        return sum(r() is not None for r in refs)

    def settle(condition, timeout=DEADLINE):
        try:
            wait_until(condition, timeout)
        except AssertionError:
            pass

    before = rss_mb()
    loop = Counting()

    async def start():
        dropped = sdk_for(slow_url).admin
        return [weakref.ref(f) for f in [big.list_chains() for _ in range(calls)] +
                [dropped.show_endpoint("slow") for _ in range(8)]]

    refs = loop.run_until_complete(start())
    loop.close()
    wait_until(lambda: Counting.posts == len(refs), what="every post")
    settle(lambda: alive() == 0, DEADLINE / 4)  # the last post's hand-over ends
    print(rss_mb() - before, alive(), flush=True)
    sys.stdin.readline()  # standard error is read from now on
    settle(lambda: alive() == 0)
    settle(lambda: tcp_sockets(slow_port) == 0)
    print(alive(), tcp_sockets(slow_port), [hasattr(sys, name) for name in sys.argv[5:]], flush=True)
""")


def test_lost_outcomes_are_let_go_before_their_errors_print(tmp_path):
    """Outcomes whose loop was closed under them keep nothing alive while their errors wait to be printed (standard
    error blocks) and nothing once printed: not their futures or results, nor the sockets of their dropped SDK
    object, nor the interpreter's last exception."""
    body = tmp_path / "chains.json"
    body.write_text(BIG_CHAINS)
    big_server = 's.route("GET", "/v0/chains", 200, open(sys.argv[2]).read())\n'
    slow_server = 's.route("GET", "/v0/endpoints/slow", 200, \'{"error":"none"}\', delay=0.3)\n'
    with server_process(big_server, str(body)) as big_url, server_process(slow_server) as slow_url:
        tests = str(Path(__file__).resolve().parent)
        proc = subprocess.Popen([sys.executable, "-c", LOST_CHILD, tests, big_url, slow_url, str(LOST_CALLS),
                                 *LAST_ERROR], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        try:
            waiting = proc.stdout.readline().split()
            printed = []
            reader = threading.Thread(target=lambda: printed.append(proc.stderr.read()))
            reader.start()
            assert len(waiting) == 2, proc.stdout.read()
            proc.stdin.write("\n")
            proc.stdin.flush()
            after = proc.stdout.readline()
            proc.wait(DEADLINE)
            reader.join(DEADLINE)
        finally:
            if proc.poll() is None:
                proc.kill()
    growth, alive_waiting = map(int, waiting)
    assert alive_waiting == 0
    if not SANITIZED:  # freed memory is held in quarantine there
        assert growth < 64, growth
    assert after == f"0 0 {[False] * len(LAST_ERROR)}\n", printed[0][-4000:]
    assert printed[0].count("\nRuntimeError: Event loop is closed\n") == LOST_CALLS + 8


@pytest.mark.parametrize("call,field,value", [
    (lambda run: run.ok.get_usage_by_tag(), "start_time", 5),
    (lambda run: run.ok.bulk_add_tag(run.objects["ids"], run.ids["label"]), "total", 7),
    (lambda run: run.ok.list_invoices(), "invoices", []),
], ids=["usage_by_tag", "bulk_add_tag", "list_invoices"])
async def test_record_at_the_start_of_its_result_outlives_it(leak_url, call, field, value):
    """A nested record read from a result's first member lies at the result's own address. Kept after the
    result and then changed, it takes a copy of itself and frees as itself, not as the result (the sanitizer
    build checks the sizes)."""
    run = Run(leak_url)
    result = await call(run)
    nested = result.data
    before = plain(nested)
    del result
    await asyncio.sleep(0)  # the loop lets go of the completed future
    gc.collect()
    setattr(nested, field, value)
    assert plain(nested) == {**before, field: value}
    del nested
    gc.collect()
