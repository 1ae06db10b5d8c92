"""Many large bodies at once: each arrives whole and in order while later ones wait their turn, whether the
results are kept, dropped as they come, or errors."""

import asyncio
import json

import pytest

from helpers import sdk_for
from support import RecordingServer, TlsH2Server
from trelvane_sdk._core import ApiError, DecodeError

BOUND = 60  # seconds: only a stalled body comes near this; nothing here measures speed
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


@pytest.fixture(params=["http1", "tls-http1"])
def big_server(request, server_factory, trusted_ca):
    if request.param == "http1":
        return server_factory(RecordingServer)
    return server_factory(TlsH2Server, http2=False)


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
