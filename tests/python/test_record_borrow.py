"""Record instances guard themselves: a write that meets a read of the same instance in progress fails with
"Already borrowed" instead of freeing the member under the read. On CPython 3.11 the collector runs finalizers
inside a read's allocations, so a finalizer that writes the property being read is the way in; each case runs in a child
process, so that a crash fails the test rather than the run."""

import json
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from trelvane_sdk._core import EvmWalletFilterTemplate, HttpConfig, SdkFullConfig

CHILD = textwrap.dedent("""
    import asyncio, gc, json, sys
    sys.path.insert(0, sys.argv[1])
    from helpers import plain, sdk_for
    from trelvane_sdk import _core

    url, make, owner_path, prop = sys.argv[2:6]
    if url:
        admin = sdk_for(url).admin
        async def call():
            return await eval(make, {"a": admin, "_core": _core})
        root = asyncio.run(call())
    else:
        root = eval(make, {"_core": _core})
    target = eval(owner_path, {"r": root})
    del root  # the instance read is the only one left holding its record
    before = plain(getattr(target, prop))

    errors = []
    sys.unraisablehook = lambda u: errors.append(f"{type(u.exc_value).__name__}: {u.exc_value}")
    writes = []
    reading = False

    class Finalizer:
        def __del__(self):
            writes.append("during read" if reading else "outside read")
            setattr(target, prop, [])

    gc.disable()
    f = Finalizer()
    f.cycle = f
    del f
    spare = [[] for _ in range(200)]  # empties the free list, so the read's list comes from the allocator
    gc.set_threshold(1)
    gc.enable()
    reading = True
    read = getattr(target, prop)
    reading = False
    gc.set_threshold(700)
    del spare
    print(json.dumps({"writes": writes, "errors": errors, "read": plain(read) == before,
                      "stored": plain(getattr(target, prop)) == before, "len": len(before)}))
""")

TAGS = '{"data":{"tags":[{"id":1,"label":"prod","usage_count":3},[2,"idle-and-a-longer-label-here",0]]}}'
TEAMS = '{"data":[{"id":1,"name":"core","users":[{"id":5,"email":"a@b.c"}]},{"id":2,"name":"ops"}]}'
INVOICES = ('{"data":{"invoices":[["in_1","paid","cycle",[["Plan",100],["Credit",-5],["Tax",7]],'
            '0,0,0,0,0,0]]}}')
BULK = '{"data":{"total":2,"updated_count":1,"failed_count":1,"results":[["e1",true],["e2",false]]}}'
METRICS = '{"data":[{"tag":"eth_call","data":[[60,12],[120,0],[1,2,3]]}]}'


@pytest.mark.parametrize("reply,make,owner,prop", [
    (TAGS, "a.list_tags()", "r.data", "tags"),
    (TEAMS, "a.list_teams()", "r", "data"),
    (INVOICES, "a.list_invoices()", "r.data.invoices[0]", "lines"),
    (BULK, "a.bulk_remove_tag(['e1', 'e2'], 3)", "r.data", "results"),
    (METRICS, "a.get_endpoint_metrics('e1', 'hour', 'm')", "r.data[0]", "data"),
    (None, "_core.EvmWalletFilterTemplate(['0xa', '0xb', '0xc'])", "r", "wallets"),
], ids=["ListTagsData.tags-records", "ListTeamsResponse.data-records-of-result", "Invoice.lines-records",
        "BulkRemoveTagData.results-records", "EndpointMetric.data-lists-of-ints",
        "EvmWalletFilterTemplate.wallets-strings"])
@pytest.mark.skipif(sys.version_info >= (3, 12),
                    reason="the collector runs finalizers between bytecodes only, never inside a property read")
def test_write_from_a_finalizer_during_a_read_is_refused(server, reply, make, owner, prop):
    if reply is not None:
        server.reply(200, reply)
    tests = str(Path(__file__).parent)
    proc = subprocess.run([sys.executable, "-c", CHILD, tests, server.url if reply else "", make, owner, prop],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout)
    assert out.pop("len") >= 2
    assert out == {"writes": ["during read"], "errors": ["RuntimeError: Already borrowed"], "read": True,
                   "stored": True}


def test_ordinary_reads_and_writes_never_meet_the_flag():
    # Conversion of the new value (which may run Python code) ends before the instance is taken.
    class Wallets(list):
        def __iter__(self):
            t.wallets = ["inner"]
            return super().__iter__()

    t = EvmWalletFilterTemplate(["a"])
    t.wallets = Wallets(["b", "c"])
    assert t.wallets == ["b", "c"]
    c = SdkFullConfig("k", http=HttpConfig(1))
    for _ in range(3):
        c.http = c.http
    assert c.http.timeout_secs == 1
