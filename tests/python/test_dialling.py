"""Dialling HTTPS origins: a name's next address is tried when the first does not answer; new connections resume
the TLS session of their own origin only."""

import asyncio
import socket
import ssl
import time

import pytest

from helpers import API_KEY, CHAINS_BODY, sdk_for
from support import TlsH2Server
from trelvane_sdk._core import AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, TrelvaneSdk

BOUND = 20  # seconds: far beyond the fall-back delay, so succeeding at all shows the next address was tried


def _syn_sent_to_loopback6(port: int) -> int:
    """Sockets of this network namespace still trying to connect to [::1]:port."""
    want = f"00000000000000000000000001000000:{port:04X}"
    with open("/proc/net/tcp6") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    return sum(1 for r in rows if r[2] == want and r[3] == "02")


@pytest.fixture
def black_hole():
    """`make(port)`: [::1]:port drops every SYN (a backlog-0 listener whose queue is full of connections never
    accepted); skips when that cannot be set up here."""
    held = []

    def make(port: int) -> None:
        try:
            listener = socket.socket(socket.AF_INET6)
            held.append(listener)
            listener.bind(("::1", port))
            listener.listen(0)
        except OSError as e:
            pytest.skip(f"no listener on [::1]:{port}: {e}")
        for _ in range(8):
            c = socket.socket(socket.AF_INET6)
            held.append(c)
            c.setblocking(False)
            try:
                c.connect(("::1", port))
            except BlockingIOError:
                pass
        time.sleep(0.3)
        with socket.socket(socket.AF_INET6) as probe:
            probe.settimeout(2)
            try:
                probe.connect(("::1", port))
            except TimeoutError:
                return
            except OSError as e:
                pytest.skip(f"[::1]:{port} does not black-hole here: {e}")
        pytest.skip(f"[::1]:{port} still accepts connections: no black hole here")

    yield make
    for s in held:
        s.close()


@pytest.mark.parametrize("http2,version", [(True, "HTTP/2"), (False, "HTTP/1.1")], ids=["h2", "tls-http1"])
async def test_black_holed_first_address_falls_back_to_the_next(server_factory, trusted_ca, black_hole, http2,
                                                                 version):
    """"localhost" is ::1 then 127.0.0.1; ::1 drops the SYNs, 127.0.0.1 serves: the call goes through 127.0.0.1
    (our own dialler makes the first connection to an HTTPS origin, whatever it speaks), and the attempt on ::1 is
    closed."""
    server = server_factory(TlsH2Server, http2=http2)
    addrs = [a[4][0] for a in socket.getaddrinfo("localhost", server.port, type=socket.SOCK_STREAM,
                                                 flags=socket.AI_ADDRCONFIG)]
    if addrs[:2] != ["::1", "127.0.0.1"] or len(set(addrs)) != 2:
        pytest.skip(f"localhost resolves to {addrs} here, not ::1 then 127.0.0.1")
    black_hole(server.port)
    server.reply(200, CHAINS_BODY)
    before = _syn_sent_to_loopback6(server.port)

    result = await sdk_for(f"https://localhost:{server.port}", timeout_secs=BOUND).admin.list_chains()

    assert result.data[0].slug == "ethereum"
    assert [r.version for r in server.requests] == [version]
    deadline = time.monotonic() + BOUND
    while _syn_sent_to_loopback6(server.port) > before and time.monotonic() < deadline:
        await asyncio.sleep(0.05)
    assert _syn_sent_to_loopback6(server.port) == before


@pytest.mark.parametrize("tls_max", [None, ssl.TLSVersion.TLSv1_2], ids=["tls1.3", "tls1.2"])
async def test_new_connections_resume_their_origins_session_only(server_factory, trusted_ca, tls_max):
    """No connection is kept idle, so each call dials anew: the 2nd and 3rd connections to origin A resume a session
    A gave; origin B's first connection is offered none, although B would resume A's (both share one server
    context)."""
    a = server_factory(TlsH2Server, tls_max=tls_max)
    b = server_factory(TlsH2Server, tls_max=tls_max)
    b.context = a.context
    a.reply(200, CHAINS_BODY)
    b.route("DELETE", "/kv/", 204)
    sdk = TrelvaneSdk(SdkFullConfig(API_KEY, http=HttpConfig(timeout_secs=BOUND, pool_max_idle_per_host=0),
                                    admin=AdminConfig(a.url + "/v0/"), kvstore=KvStoreConfig(b.url + "/kv/")))

    for _ in range(3):
        assert (await sdk.admin.list_chains()).data[0].slug == "ethereum"
    assert await sdk.kvstore.delete_set("k") is None

    assert [(r.version, r.conn) for r in a.requests] == [("HTTP/2", 1), ("HTTP/2", 2), ("HTTP/2", 3)]
    assert a.session_reused == {1: False, 2: True, 3: True}
    assert [(r.version, r.conn) for r in b.requests] == [("HTTP/2", 1)]
    assert b.session_reused == {1: False}
