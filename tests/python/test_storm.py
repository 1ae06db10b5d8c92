"""A storm of mixed operations of every client on two SDK objects, with cancellations at random moments and
injected faults: every future ends exactly once with the right outcome, and the process gives its descriptors,
threads and memory back afterwards."""

import asyncio
import gc
import os
import random
import sys
import textwrap
import threading
import time
from collections import Counter
from types import SimpleNamespace

import pytest

from helpers import CHAINS_BODY, DEADLINE, sdk_for, tcp_sockets, until
from support.process import server_process
from trelvane_sdk._core import ApiError, BulkAddTagResponse, DecodeError, EnabledCountResponse, \
    GetEndpointsResponse, GetSetResponse, GetUsageByTagResponse, HttpError, ListChainsResponse, \
    ListContainsItemResponse, ListInvoicesResponse, ListStreamsResponse, ListTeamsResponse, ListWebhooksResponse, \
    ShowEndpointResponse, StreamWebhookDestination, Webhook

OPS = int(os.environ.get("TRV_STORM_OPS", "50000"))  # scaled down for the sanitizer build
IN_FLIGHT = 256
RSS_GROWTH_BOUND = 100 << 20  # resident memory the storm may leave behind, measured after a warm-up
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")  # ASan holds freed memory in quarantine
SHOW = "/v0/endpoints/"
BIG = "115792089237316195423570985008687907853269984665640564039457584007913129639935"  # beyond 64 bits
WEBHOOK = ('{"id":"w1","name":"n","status":"active","network":"eth-mainnet","created_at":"t",'
           '"destination_attributes":{"url":"https://h.example/in","min":%s,"r":[1.50,{"b":null,"a":"\\u00e9"}]}}'
           % BIG)
STREAM = ('{"id":"s1","name":"n","status":"active","created_at":"c","updated_at":"u","sequence":7,"network":"x",'
          '"dataset":"block","region":"usa_east","start_range":1,"end_range":-1,"other":{"n":[1]},'
          '"destination_attributes":{"url":"https://h.example/s","max_retry":3,"retry_interval_sec":5,'
          '"post_timeout_sec":10,"compression":"gzip"},"destination":"webhook","extra_destinations":'
          '[["webhook",{"url":"https://h.example/t","max_retry":1,"retry_interval_sec":1,"post_timeout_sec":1,'
          '"compression":"none"}]]}')
# the kept destination text: keys in order, numbers in their shortest form, escapes resolved
WEBHOOK_DESTINATION = '{"min":%s,"r":[1.5,{"a":"\u00e9","b":null}],"url":"https://h.example/in"}' % BIG

# The server runs in its own process: its threads, sockets and memory stay out of the measurements, and it
# does not compete with the event loop for the interpreter lock.
SERVER = textwrap.dedent("""
    s.reply(200, sys.argv[2])
    s.route("GET", "/v0/endpoints", 200, '{"data":[]}')
    s.route("GET", "/v0/endpoints/ok", 200, '{"error":"none"}')
    s.route("GET", "/v0/endpoints/slow", 200, '{"error":"none"}', delay=0.02)
    s.route("GET", "/v0/endpoints/e404", 404, "missing")
    s.route("GET", "/v0/endpoints/e503", 503, "busy")
    s.route("GET", "/v0/endpoints/reset", fault="reset")
    s.route("GET", "/v0/endpoints/bad", 200, "{oops")
    s.route("DELETE", "/v0/endpoints/e1/tags", 204)
    s.route("GET", "/v0/usage/rpc/by-tag", 200,
            '{"data":{"tags":[{"label":"x","credits_used":4,"requests":2,"tag_id":9}],"start_time":1}}')
    s.route("POST", "/v0/endpoints/bulk/tags", 200,
            '{"data":{"total":1,"updated_count":1,"failed_count":0,"tag":{"tag_id":9,"label":"x"}}}')
    s.route("GET", "/v0/billing/invoices", 200, '{"data":{"invoices":[]},"error":"none"}')
    s.route("GET", "/v0/teams", 200, '{"data":[{"id":1,"name":"Core","members_count":0,"users":[]}]}')
    s.route("GET", "/webhooks/rest/v1/webhooks", 200,
            '{"data":[%s],"pageInfo":{"limit":5,"offset":0,"total":9223372036854775807}}' % sys.argv[3])
    s.route("GET", "/webhooks/rest/v1/webhooks/w1", 200, sys.argv[3])
    s.route("GET", "/webhooks/rest/v1/webhooks/gone", 404, "no webhook")
    s.route("POST", "/webhooks/rest/v1/webhooks/w1/pause", 204)
    s.route("GET", "/streams/rest/v1/streams", 200,
            '{"data":[%s],"pageInfo":{"limit":5,"offset":0,"total":1}}' % sys.argv[4])
    s.route("POST", "/streams/rest/v1/streams/s1/pause", 204)
    s.route("GET", "/streams/rest/v1/streams/enabled_count", 200, '{"total":3}')
    s.route("GET", "/kv/rest/v1/sets/k", 200, '{"error":"ignored","data":{"value":"v"}}')
    s.route("GET", "/kv/rest/v1/sets/bare", 200, '{"value":"v"}')
    s.route("POST", "/kv/rest/v1/sets", 201)
    s.route("GET", "/kv/rest/v1/lists/l/contains/i", 200, '{"data":{"exists":true}}')
""")


@pytest.fixture(scope="module")
def storm_url():
    with server_process(SERVER, CHAINS_BODY, WEBHOOK, STREAM) as url:
        yield url


def ok_chains(r):
    return type(r) is ListChainsResponse and r.data[0].slug == "ethereum"


def ok_show(r):
    return type(r) is ShowEndpointResponse and r.error == "none" and r.data is None


def ok_list(r):
    return type(r) is GetEndpointsResponse and r.data == []


def ok_webhook(w):
    return type(w) is Webhook and (w.id, w.destination_attributes) == ("w1", WEBHOOK_DESTINATION)


def ok_webhooks(r):
    return (type(r) is ListWebhooksResponse and len(r.data) == 1 and ok_webhook(r.data[0])
            and r.page_info.total == 9223372036854775807)


def ok_streams(r):
    if type(r) is not ListStreamsResponse or len(r.data) != 1 or r.page_info.total != 1:
        return False
    s = r.data[0]
    extra = s.extra_destinations
    return (type(s.destination_attributes) is StreamWebhookDestination
            and s.destination_attributes.attributes.url == "https://h.example/s"
            and [e.attributes.url for e in extra] == ["https://h.example/t"])


def ok_usage_by_tag(r):
    return type(r) is GetUsageByTagResponse and [(t.tag_id, t.credits_used) for t in r.data.tags] == [(9, 4)]


def ok_bulk(r):
    return type(r) is BulkAddTagResponse and (r.data.total, r.data.tag.label) == (1, "x")


# kind: (weight in per mille, start(sdk), check(result or exception, base url))
KINDS = {
    "chains": (150, lambda s: s.admin.list_chains(), lambda r, u: ok_chains(r)),
    "list": (100, lambda s: s.admin.get_endpoints(limit=5), lambda r, u: ok_list(r)),
    "show": (100, lambda s: s.admin.show_endpoint("ok"), lambda r, u: ok_show(r)),
    "slow": (100, lambda s: s.admin.show_endpoint("slow"), lambda r, u: ok_show(r)),
    "delete": (50, lambda s: s.admin.delete_tag("e1", "5"), lambda r, u: r is None),
    "e404": (25, lambda s: s.admin.show_endpoint("e404"),
             lambda r, u: type(r) is ApiError and (str(r), r.status, r.body) ==
             ("API error (status 404): missing", 404, "missing")),
    "e503": (25, lambda s: s.admin.show_endpoint("e503"),
             lambda r, u: type(r) is ApiError and (str(r), r.status) == ("API error (status 503): busy", 503)),
    "reset": (25, lambda s: s.admin.show_endpoint("reset"),
              lambda r, u: type(r) is HttpError and
              str(r) == f"HTTP error: error sending request for url ({u}{SHOW}reset)"),
    "bad": (25, lambda s: s.admin.show_endpoint("bad"),
            lambda r, u: type(r) is DecodeError and
            str(r) == "Failed to decode response: key must be a string at line 1 column 2\nBody: {oops"),
    "usage": (40, lambda s: s.admin.get_usage_by_tag(end_time=2), lambda r, u: ok_usage_by_tag(r)),
    "bulk": (40, lambda s: s.admin.bulk_add_tag(["e1", "e2"], "x"), lambda r, u: ok_bulk(r)),
    "invoices": (20, lambda s: s.admin.list_invoices(),
                 lambda r, u: type(r) is ListInvoicesResponse and (r.data.invoices, r.error) == ([], "none")),
    "teams": (20, lambda s: s.admin.list_teams(),
              lambda r, u: type(r) is ListTeamsResponse and [t.name for t in r.data] == ["Core"]),
    "webhooks": (60, lambda s: s.webhooks.list_webhooks(limit=5), lambda r, u: ok_webhooks(r)),
    "webhook": (30, lambda s: s.webhooks.get_webhook("w1"), lambda r, u: ok_webhook(r)),
    "wh_pause": (20, lambda s: s.webhooks.pause_webhook("w1"), lambda r, u: r is None),
    "wh_404": (10, lambda s: s.webhooks.get_webhook("gone"),
               lambda r, u: type(r) is ApiError and (str(r), r.status) == ("API error (status 404): no webhook", 404)),
    "streams": (30, lambda s: s.streams.list_streams(limit=5), lambda r, u: ok_streams(r)),
    "st_pause": (10, lambda s: s.streams.pause_stream("s1"), lambda r, u: r is None),
    "st_count": (10, lambda s: s.streams.get_enabled_count(),
                 lambda r, u: type(r) is EnabledCountResponse and r.total == 3),
    "kv_get": (50, lambda s: s.kvstore.get_set("k"), lambda r, u: type(r) is GetSetResponse and r.value == "v"),
    "kv_contains": (30, lambda s: s.kvstore.list_contains_item("l", "i"),
                    lambda r, u: type(r) is ListContainsItemResponse and r.exists is True),
    "kv_put": (20, lambda s: s.kvstore.create_set("k", "v"), lambda r, u: r is None),
    "kv_bare": (10, lambda s: s.kvstore.get_set("bare"),
                lambda r, u: type(r) is DecodeError and
                str(r) == 'Failed to decode response: missing field `data` at line 1 column 13\nBody: {"value":"v"}'),
}
NAMES = list(KINDS)
WEIGHTS = [KINDS[k][0] for k in NAMES]
CANCEL_MODES = ("now", "soon", "later")  # cancel() at once, on the next loop turn, or after up to 30 ms


async def storm(url, ops, seed):
    """Runs `ops` operations over two SDKs, IN_FLIGHT at a time; returns (calls per op, tally, problems)."""
    loop = asyncio.get_running_loop()
    rng = random.Random(seed)
    sdks = [sdk_for(url, timeout_secs=20), sdk_for(url, timeout_secs=20, pool=8)]
    clients = [SimpleNamespace(admin=s.admin, streams=s.streams, webhooks=s.webhooks, kvstore=s.kvstore)
               for s in sdks]
    calls = bytearray(ops)  # done-callback runs per operation
    tally = Counter()
    problems = []
    finished = asyncio.Event()
    state = {"started": 0, "ended": 0}

    def on_done(fut, i, kind, cancel):
        calls[i] += 1
        if fut.cancelled():
            tally["cancelled"] += 1
            if cancel is None:
                problems.append((i, kind, "cancelled without cancel()"))
        else:
            if cancel == "now":
                problems.append((i, kind, "outcome after an immediate cancel()"))
            exc = fut.exception()
            if not KINDS[kind][2](exc if exc is not None else fut.result(), url):
                problems.append((i, kind, repr(exc if exc is not None else fut.result())))
            tally[kind] += 1
        state["ended"] += 1
        if state["started"] < ops:
            start_one()
        elif state["ended"] == ops:
            finished.set()

    def start_one():
        i = state["started"]
        state["started"] += 1
        kind = rng.choices(NAMES, WEIGHTS)[0]
        cancel = rng.choice(CANCEL_MODES) if rng.random() < 0.1 else None
        fut = KINDS[kind][1](clients[i & 1])
        fut.add_done_callback(lambda f: on_done(f, i, kind, cancel))
        if cancel == "now":
            fut.cancel()
        elif cancel == "soon":
            loop.call_soon(fut.cancel)
        elif cancel == "later":
            loop.call_later(rng.uniform(0, 0.03), fut.cancel)

    for _ in range(min(IN_FLIGHT, ops)):
        start_one()
    try:
        await asyncio.wait_for(finished.wait(), 10 * DEADLINE)
    except asyncio.TimeoutError:
        pytest.fail(f"{ops - state['ended']} of {ops} futures never ended")
    return calls, tally, problems


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def os_threads():
    return len(os.listdir("/proc/self/task"))


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


async def settle(url):
    """Lets dropped clients close their connections on the reactor: waits until no socket to the server at `url`
    is left open."""
    def closed():
        gc.collect()  # a callback still pending may hold a dropped SDK a moment longer
        return tcp_sockets(int(url.rsplit(":", 1)[1])) == 0

    await until(closed, what="every connection of the dropped SDKs closed")


async def test_storm_every_future_ends_once_and_resources_return(storm_url):
    unraisable = []
    old_hook, sys.unraisablehook = sys.unraisablehook, unraisable.append
    loop = asyncio.get_running_loop()
    loop_errors = []
    loop.set_exception_handler(lambda _loop, ctx: loop_errors.append(ctx))
    try:
        # Warm-up: the runtime's threads, the loop's self-pipe and the allocator's pools exist from here on.
        await storm(storm_url, 2000, seed=1)
        await settle(storm_url)
        fds = open_fds()
        threads, py_threads, base_rss = os_threads(), threading.active_count(), rss()

        started = time.monotonic()
        calls, tally, problems = await storm(storm_url, OPS, seed=2)
        elapsed = time.monotonic() - started

        assert problems == []
        assert calls == bytearray([1]) * OPS
        assert sum(tally.values()) == OPS
        # every kind of outcome actually happened
        assert set(tally) == set(NAMES) | {"cancelled"}, tally
        assert tally["cancelled"] > OPS // 40, tally
        await settle(storm_url)
        await until(lambda: open_fds() <= fds, what=f"descriptors back to {fds}")
        assert threading.active_count() <= py_threads
        # The blocking pool's threads end once idle for 10 s: the count returns to what it was.
        await until(lambda: os_threads() <= threads, what=f"threads back to {threads}")
        if not SANITIZED:
            assert rss() - base_rss < RSS_GROWTH_BOUND
        assert unraisable == [] and loop_errors == []
        print(f"storm: {OPS} operations in {elapsed:.1f} s, {tally}; rss {base_rss >> 20} -> {rss() >> 20} MB, "
              f"threads {threads} -> {os_threads()}, fds {fds}")
    finally:
        sys.unraisablehook = old_hook
