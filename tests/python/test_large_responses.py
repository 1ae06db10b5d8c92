"""Large bodies: each arrives whole and in order while later ones wait their turn, whether the results are
kept, dropped as they come, or errors; a body decoded while it arrives in pieces reads as the whole body does."""

import asyncio
import json

import pytest

from helpers import DEADLINE, sdk_for
from support import RecordingServer, TlsH2Server
from trelvane_sdk._core import ApiError, DecodeError

BOUND = int(DEADLINE)  # seconds: only a stalled body comes near this; nothing here measures speed
ITEMS = 3000  # about 0.7 MB per body: a few dozen of them pass what is read ahead of the loop


def endpoints_body(tag):
    data = [{"id": f"{tag}-{i:05d}", "name": f"n{i:08x}", "label": None, "status": "active",
             "chain": "ethereum", "network": "mainnet", "is_dedicated": False, "is_flat_rate": i % 2 == 0,
             "http_url": f"https://n{i:08x}.rpc.test/{tag}", "wss_url": None, "tags": []}
            for i in range(ITEMS)]
    return json.dumps({"data": data, "pagination": {"total": ITEMS, "limit": ITEMS, "offset": 0}},
                      separators=(",", ":"))


def check_page(page):
    """The tag of one decoded page, after checking that it is one body's items, whole and in order."""
    ids = [e.id for e in page.data]
    tag = ids[0].rsplit("-", 1)[0]
    assert ids == [f"{tag}-{i:05d}" for i in range(ITEMS)]
    assert page.data[-1].http_url == f"https://n{ITEMS - 1:08x}.rpc.test/{tag}"
    return tag


@pytest.fixture(params=["http1", "tls-http1", "h2", "h2-interleaved"])
def big_server(request, server_factory, trusted_ca):
    """`h2-interleaved` sends the bodies of every request it has read at once in turns, one frame each, so that
    bodies held back by the receive budget wait on streams of the same connection as the bodies let through."""
    if request.param == "http1":
        return server_factory(RecordingServer)
    return server_factory(TlsH2Server, http2=request.param != "tls-http1",
                          interleave=request.param == "h2-interleaved")


@pytest.mark.parametrize("keep", [True, False], ids=["kept", "dropped"])
async def test_many_large_bodies_arrive_whole(big_server, keep):
    n = 32
    tags = [f"b{k:02d}" for k in range(n)]
    for tag in tags:
        big_server.enqueue(200, endpoints_body(tag))
    admin = sdk_for(big_server.url, timeout_secs=BOUND * 2).admin

    kept = []

    async def one():
        page = await admin.get_endpoints(limit=ITEMS)
        if keep:
            kept.append(page)
        return check_page(page)

    seen = await asyncio.wait_for(asyncio.gather(*(one() for _ in range(n))), BOUND)
    assert sorted(seen) == tags
    assert len(kept) == (n if keep else 0)


async def test_large_error_bodies_leave_room_for_later_ones(big_server):
    """Large bodies that end in errors (kept with their text) hold up none of the large bodies after them."""
    n = 24
    bad = endpoints_body("bad")
    for k in range(n):
        big_server.enqueue(503, bad) if k % 2 else big_server.enqueue(200, bad[:-1])
    admin = sdk_for(big_server.url, timeout_secs=BOUND * 2).admin
    errors = await asyncio.wait_for(
        asyncio.gather(*(admin.get_endpoints(limit=ITEMS) for _ in range(n)), return_exceptions=True), BOUND)
    assert sorted(type(e).__name__ for e in errors) == ["ApiError"] * (n // 2) + ["DecodeError"] * (n // 2)
    assert all(isinstance(e, (ApiError, DecodeError)) and len(str(e)) > len(bad) // 2 for e in errors)

    tags = [f"g{k:02d}" for k in range(n * 2)]
    for tag in tags:
        big_server.enqueue(200, endpoints_body(tag))
    pages = await asyncio.wait_for(asyncio.gather(*(admin.get_endpoints(limit=ITEMS) for _ in tags)), BOUND)
    assert sorted(check_page(p) for p in pages) == tags


# Text that a reader taking the body in pieces must not cut: brackets, commas, colons, braces, escaped quotes and
# backslashes inside strings, and characters of two to four bytes.
TRICKY = '"],{:\\"\\\\ \u00e9\u20ac\U0001F600 }'


def tricky_body(items=2000):
    data = [{"id": f"t-{i:05d}", "name": TRICKY + str(i), "label": TRICKY if i % 3 else None, "status": "active",
             "chain": "ethereum", "network": "mainnet", "is_dedicated": False, "is_flat_rate": True,
             "http_url": f"https://x/{i}", "wss_url": None, "tags": [{"tag_id": i, "label": "{[,:]}"}]}
            for i in range(items)]
    return json.dumps({"data": data, "pagination": {"total": items, "limit": items, "offset": 0}},
                      ensure_ascii=False, separators=(",", ":"))


@pytest.fixture(params=["http1", "tls-http1", "h2"])
def paced_server(request, server_factory, trusted_ca):
    if request.param == "http1":
        return server_factory(RecordingServer)
    return server_factory(TlsH2Server, http2=request.param == "h2")


@pytest.mark.parametrize("piece", [997, 65536], ids=["small-pieces", "large-pieces"])
async def test_body_decoded_as_it_arrives_reads_as_the_whole_body(paced_server, piece):
    body = tricky_body()
    assert len(body.encode()) > 256 << 10
    expected = json.loads(body)["data"]
    admin = sdk_for(paced_server.url, timeout_secs=BOUND).admin
    for opts in (dict(piece=piece, pace=0.0005), dict(framing="chunked"), {}):
        paced_server.enqueue(200, body, **opts)
        page = await asyncio.wait_for(admin.get_endpoints(limit=2000), BOUND)
        got = [(e.id, e.name, e.label, [(t.tag_id, t.label) for t in e.tags]) for e in page.data]
        assert got == [(e["id"], e["name"], e["label"], [(t["tag_id"], t["label"]) for t in e["tags"]])
                       for e in expected], opts


BAD_BODIES = [
    ("wrong type late", lambda b: b.replace('"t-01900"', "1900")),
    ("cut short", lambda b: b[: len(b) * 3 // 4]),
    ("trailing characters", lambda b: b + " x"),
    ("trailing comma", lambda b: b.replace(']}],"pagination"', ']},],"pagination"')),
]


@pytest.mark.parametrize("name,spoil", BAD_BODIES, ids=[b[0] for b in BAD_BODIES])
async def test_body_decoded_as_it_arrives_fails_as_the_whole_body_does(paced_server, name, spoil):
    """The same DecodeError (message and body) whether the body is read as it arrives or only once whole
    (chunked framing has no announced length, so such a body is never read as it arrives)."""
    body = spoil(tricky_body())
    admin = sdk_for(paced_server.url, timeout_secs=BOUND).admin
    errors = []
    for opts in (dict(piece=4099, pace=0.0005), dict(framing="chunked")):
        paced_server.enqueue(200, body, **opts)
        with pytest.raises(DecodeError) as info:
            await asyncio.wait_for(admin.get_endpoints(limit=2000), BOUND)
        errors.append((str(info.value), info.value.body))
    assert errors[0] == errors[1]
    assert errors[0][1] == body


async def test_invalid_utf8_in_a_body_decoded_as_it_arrives(paced_server):
    raw = tricky_body().encode().replace(b'"t-01000"', b'"t-\xff\xe2\x82-01000"')
    admin = sdk_for(paced_server.url, timeout_secs=BOUND).admin
    paced_server.enqueue(200, raw, piece=4099, pace=0.0005)
    page = await asyncio.wait_for(admin.get_endpoints(limit=2000), BOUND)
    assert page.data[1000].id == "t-\ufffd\ufffd-01000"
    assert page.data[1999].id == "t-01999"


async def test_cancelled_while_its_body_arrives_then_the_next_call_works(paced_server):
    body = tricky_body()
    admin = sdk_for(paced_server.url, timeout_secs=BOUND).admin
    paced_server.enqueue(200, body, fault="stall_body")
    call = asyncio.ensure_future(admin.get_endpoints(limit=2000))
    while not paced_server.requests:
        await asyncio.sleep(0.01)
    await asyncio.sleep(0.2)
    call.cancel()
    with pytest.raises(asyncio.CancelledError):
        await call
    paced_server.enqueue(200, body, piece=65536, pace=0.0005)
    page = await asyncio.wait_for(admin.get_endpoints(limit=2000), BOUND)
    assert len(page.data) == 2000
