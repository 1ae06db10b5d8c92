"""Dialling HTTPS origins: a name's next address is tried when the first does not answer; new connections resume
the TLS session of their own origin only."""

import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import time
from pathlib import Path

import pytest

from helpers import API_KEY, CHAINS_BODY
from support import TlsH2Server, loopback_ca
from trelvane_sdk._core import AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, TrelvaneSdk

BOUND = 20  # seconds: far beyond the fall-back delay, so succeeding at all shows the next address was tried
NAME = "he.test"  # ::1 then 127.0.0.1, in the client's own hosts file

# Preamble of a child in a private mount namespace: bind-mounts the file argv[1] over /etc/hosts and puts the
# tests' directory argv[2] on the path; the code after it sees its own arguments as argv[3:].
_OWN_HOSTS = """\
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
if libc.mount(sys.argv[1].encode(), b"/etc/hosts", None, 4096, None) != 0:  # MS_BIND
    sys.exit(f"bind-mounting {sys.argv[1]} over /etc/hosts: {os.strerror(ctypes.get_errno())}")
sys.path.insert(0, sys.argv[2])
"""

# Resolves the name of the URL argv[3] as the dialler does, calls it unless its addresses are not ::1 then
# 127.0.0.1, prints {"addresses", "slug" or "error"} and keeps the SDK until its standard input closes.
_CALL = """
import asyncio, json, socket, urllib.parse
from helpers import sdk_for
url = urllib.parse.urlsplit(sys.argv[3])
out = {"addresses": [a[4][0] for a in socket.getaddrinfo(url.hostname, url.port, type=socket.SOCK_STREAM,
                                                         flags=socket.AI_ADDRCONFIG)]}
sdk = sdk_for(sys.argv[3], timeout_secs=int(sys.argv[4]))
if out["addresses"] == ["::1", "127.0.0.1"]:
    async def call():
        return await sdk.admin.list_chains()
    try:
        out["slug"] = asyncio.run(call()).data[0].slug
    except Exception as e:
        out["error"] = repr(e)
print(json.dumps(out), flush=True)
sys.stdin.read()
"""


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


@pytest.fixture
def own_hosts(tmp_path):
    """`spawn(hosts, code, *args)`: a child Python process (pipes on its standard input and output) that runs
    `code` in a private mount namespace whose /etc/hosts holds the text `hosts`, in the test's network namespace;
    skips unless this runs as root where `unshare -m` and a bind mount work."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("a private /etc/hosts needs root and unshare (util-linux)")
    tests = str(Path(__file__).resolve().parent)
    hosts = tmp_path / "hosts"
    started = []

    def command(code: str, *args: str) -> list[str]:
        return ["unshare", "-m", "--propagation", "private", sys.executable, "-c", _OWN_HOSTS + code, str(hosts),
                tests, *args]

    hosts.write_text("")
    probe = subprocess.run(command(""), capture_output=True, text=True, timeout=60)
    if probe.returncode != 0:
        pytest.skip(f"no private /etc/hosts here: {probe.stderr.strip()}")

    def spawn(text: str, code: str, *args: str) -> subprocess.Popen:
        hosts.write_text(text)
        started.append(subprocess.Popen(command(code, *args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True))
        return started[-1]

    yield spawn
    for p in started:
        p.stdin.close()
        try:
            p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def _server_context(name: str, http2: bool) -> ssl.SSLContext:
    """A TLS server context whose certificate, from the test CA, names `name`."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    loopback_ca().ca.issue_cert(name).configure_cert(ctx)
    ctx.set_alpn_protocols(["h2", "http/1.1"] if http2 else ["http/1.1"])
    return ctx


@pytest.mark.parametrize("http2,version", [(True, "HTTP/2"), (False, "HTTP/1.1")], ids=["h2", "tls-http1"])
def test_black_holed_first_address_falls_back_to_the_next(server_factory, trusted_ca, black_hole, own_hosts, http2,
                                                          version):
    """A client whose hosts file gives NAME as ::1 then 127.0.0.1; ::1 drops the SYNs, 127.0.0.1 serves: the call
    goes through 127.0.0.1 (our own dialler makes the first connection to an HTTPS origin, whatever it speaks), and
    the attempt on ::1 is closed."""
    server = server_factory(TlsH2Server, http2=http2)
    server.context = _server_context(NAME, http2)
    black_hole(server.port)
    server.reply(200, CHAINS_BODY)
    before = _syn_sent_to_loopback6(server.port)

    client = own_hosts(f"::1 {NAME}\n127.0.0.1 {NAME}\n", _CALL, f"https://{NAME}:{server.port}", str(BOUND))
    line = client.stdout.readline()

    assert line, "the client printed no outcome"
    outcome = json.loads(line)
    if outcome["addresses"] != ["::1", "127.0.0.1"]:
        pytest.skip(f"{NAME} resolves to {outcome['addresses']} in the client, not ::1 then 127.0.0.1")
    assert outcome.get("error") is None
    assert outcome["slug"] == "ethereum"
    assert [r.version for r in server.requests] == [version]
    deadline = time.monotonic() + BOUND
    while _syn_sent_to_loopback6(server.port) > before and time.monotonic() < deadline:
        time.sleep(0.05)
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
