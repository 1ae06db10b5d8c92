"""The loopback servers of tests/support, driven by plain Python clients."""

import asyncio
import http.client
import os
import socket
import ssl
import threading
import time
import urllib.error
import urllib.request

import pytest
from helpers import DEADLINE, wait_until
from support import ForwardProxy, LoopbackServer, RecordingServer, TcpRelay, TlsH2Server, loopback_ca, unused_port


def raw_exchange(port: int, request: bytes, size: int) -> tuple[bytes, str]:
    """Send raw bytes and read `size` bytes back; then probe with a second request whether the
    server kept the connection: "open" when it answers, "closed" when it ended the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
        s.sendall(request)
        data = b""
        while len(data) < size and (chunk := s.recv(size - len(data))):
            data += chunk
        try:
            s.sendall(b"GET /probe HTTP/1.1\r\nHost: h\r\n\r\n")
            return data, "open" if s.recv(1) else "closed"
        except ConnectionError:
            return data, "closed"


def get(server, target, method="GET", body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=2)
    try:
        conn.request(method, target, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


# ---- RecordingServer ------------------------------------------------------------------------

@pytest.mark.parametrize("framing,body", [
    (b"Content-Length: 5\r\n", b"hello"),
    (b"Transfer-Encoding: chunked\r\n", b"2;ext=1\r\nhe\r\n3\r\nllo\r\n0\r\nX-Trailer: t\r\n\r\n"),
], ids=["content-length", "chunked"])
def test_records_request_exactly(server, framing, body):
    request = (b"POST /a/./b/../c%2F?x=%zz&&y=%2f#f HTTP/1.1\r\nHost: h\r\nx-API-key: K1\r\n"
               b"X-Dup: 1\r\nx-dup:  2 \r\n" + framing + b"\r\n" + body)
    reply = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
    assert raw_exchange(server.port, request, len(reply)) == (reply, "open")
    rec = server.requests[0]  # the probe came second
    assert (rec.method, rec.target, rec.body, rec.version) == (
        "POST", "/a/./b/../c%2F?x=%zz&&y=%2f#f", b"hello", "HTTP/1.1")
    assert rec.headers[:4] == [("Host", "h"), ("x-API-key", "K1"), ("X-Dup", "1"), ("x-dup", "2")]
    assert (rec.header("X-API-KEY"), rec.header_values("X-DUP"), rec.header("absent")) == (
        "K1", ["1", "2"], None)
    assert (rec.path, rec.query) == ("/a/./b/../c%2F", "x=%zz&&y=%2f#f")


@pytest.mark.parametrize("reply,request_line,response,state", [
    (dict(status=204), b"GET /", b"HTTP/1.1 204 No Content\r\n\r\n", "open"),
    (dict(status=304, headers=[("ETag", '"e"')]), b"GET /",
     b'HTTP/1.1 304 Not Modified\r\nETag: "e"\r\n\r\n', "open"),
    (dict(body="é"), b"HEAD /", b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "open"),
    (dict(body="abc", framing="chunked"), b"GET /",
     b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "open"),
    (dict(body="abc", framing="close"), b"GET /",
     b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", "closed"),
    (dict(body="abc", headers=[("Content-Length", "9")]), b"GET /",
     b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", "open"),
    (dict(status=302, headers=[("Location", "/next")]), b"GET /",
     b"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n", "open"),
    (dict(body=b"\xff\xfe", close=True), b"GET /",
     b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n\xff\xfe", "closed"),
    (dict(body="ok", close=True, close_header=False), b"GET /",
     b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "closed"),
    (dict(status=599, body="ok"), b"GET /",
     b"HTTP/1.1 599 Unknown\r\nContent-Length: 2\r\n\r\nok", "open"),
    (dict(body="ok"), b"GET /", b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "open"),
], ids=["204", "304", "head", "chunked", "close-delimited", "custom-length", "redirect",
        "invalid-utf8-close", "silent-close", "unknown-status", "plain"])
def test_reply_bytes(server, reply, request_line, response, state):
    server.reply(**reply)
    request = request_line + b" HTTP/1.1\r\nHost: h\r\n\r\n"
    assert raw_exchange(server.port, request, len(response)) == (response, state)


def test_client_close_and_http10_end_the_connection(server):
    server.reply(body="ok")
    done = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
    bad = b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
    for request, reply in [(b"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", done),
                           (b"GET / HTTP/1.0\r\n\r\n", done), (b"BROKEN\r\n\r\n", bad)]:
        assert raw_exchange(server.port, request, len(reply)) == (reply, "closed")


def test_script_order_queue_then_route_then_default(server):
    server.reply(200, "default")
    server.route("GET", "/r", 201, "route")
    server.route(None, "/r/deeper", 202, "deeper")
    server.route("POST", "/", 203, "post")
    server.enqueue(500, "first")
    server.enqueue(503, "second")
    got = [get(server, t, m) for m, t in [
        ("GET", "/r"), ("GET", "/x"), ("GET", "/r/a?q"), ("GET", "/rx"), ("PUT", "/r/deeper/z"),
        ("POST", "/r"), ("GET", "/other")]]
    assert got == [(500, b"first"), (503, b"second"), (201, b"route"), (200, b"default"),
                   (202, b"deeper"), (203, b"post"), (200, b"default")]
    assert [r.target for r in server.requests] == ["/r", "/x", "/r/a?q", "/rx", "/r/deeper/z",
                                                   "/r", "/other"]
    server.reset()
    assert server.requests == [] and get(server, "/r") == (200, b"")


def test_keep_alive_connections_and_concurrency(server):
    server.route("GET", "/stall", fault="stall")
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=2)
    stalled = socket.create_connection(("127.0.0.1", server.port))
    stalled.sendall(b"GET /stall HTTP/1.1\r\nHost: h\r\n\r\n")
    server.wait_for_requests(1)
    for _ in range(3):
        conn.request("POST", "/k", body=b"x" * 100_000)
        assert conn.getresponse().read() == b""
    conn.close()
    stalled.close()
    assert server.connections == 2
    assert [(r.target, r.conn, len(r.body)) for r in server.requests] == [
        ("/stall", 1, 0), ("/k", 2, 100_000), ("/k", 2, 100_000), ("/k", 2, 100_000)]


def test_wait_for_requests_reports_shortfall(server):
    get(server, "/one")
    with pytest.raises(AssertionError) as err:
        server.wait_for_requests(2, timeout=0.05)
    assert str(err.value) == "expected 2 requests, got 1"


@pytest.mark.parametrize("fault,error", [
    ("reset", ConnectionResetError),
    ("reset_head", ConnectionResetError),
    ("reset_body", ConnectionResetError),
    ("stall", TimeoutError),
    ("stall_body", TimeoutError),
    ("close", ConnectionResetError),
], ids=["reset", "reset_head", "reset_body", "stall", "stall_body", "close"])
def test_faults(server, fault, error):
    server.reply(200, "0123456789", fault=fault)
    # a stall ends at any time-out; a reset must come before one
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=0.3 if error is TimeoutError else DEADLINE)
    with pytest.raises(error):
        conn.request("GET", "/f")
        resp = conn.getresponse()
        assert (resp.status, resp.getheader("Content-Length")) == (200, "10")
        resp.read(6)  # five bytes came; the sixth never does
    conn.close()
    assert server.wait_for_requests(1)[0].target == "/f"


def test_refused_port():
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", unused_port()), timeout=1)


def test_huge_body_is_streamed(server):
    server.reply(200, body_size=20_000_000)
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=5)
    conn.request("GET", "/huge")
    resp = conn.getresponse()
    total = 0
    while chunk := resp.read(1 << 20):
        assert chunk.count(b"x") == len(chunk)
        total += len(chunk)
    conn.close()
    assert (resp.getheader("Content-Length"), total) == ("20000000", 20_000_000)


def test_redirect_chain_and_loop(server):
    server.redirect_chain("/hop/", 3)
    server.route("GET", "/loop", 302, headers=[("Location", "/loop")])
    server.reply(200, "end")
    assert urllib.request.urlopen(server.url + "/hop/0", timeout=2).read() == b"end"
    assert [r.target for r in server.requests] == ["/hop/0", "/hop/1", "/hop/2", "/hop/3"]
    with pytest.raises(urllib.error.HTTPError) as err:
        urllib.request.urlopen(server.url + "/loop", timeout=2)
    assert err.value.code == 302
    assert [r.target for r in server.requests[4:]] == ["/loop"] * 5  # urllib's repeat limit


# ---- TlsH2Server ------------------------------------------------------------------------------

@pytest.mark.parametrize("http2,version", [(True, "HTTP/2"), (False, "HTTP/1.1")],
                         ids=["h2", "http1.1"])
def test_tls_versions_and_recording(http2, version):
    httpx = pytest.importorskip("httpx")
    with TlsH2Server() as server:
        server.reply(200, "ok", headers=[("X-Reply", "1")])
        server.route("POST", "/big", 201, body_size=300_000)
        ctx = loopback_ca().client_context()
        with httpx.Client(http2=http2, verify=ctx, timeout=3) as client:
            first = client.get(server.url + "/p%2F?q=%zz", headers={"x-api-key": "k"})
            big = client.post(server.url + "/big", content=b"u" * 200_000)
        assert (first.http_version, first.status_code, first.text, first.headers["x-reply"]) == (
            version, 200, "ok", "1")
        assert (big.status_code, big.content) == (201, b"x" * 300_000)
        assert server.connections == 1
        get_rec, post_rec = server.requests
        assert (get_rec.method, get_rec.target, get_rec.version, get_rec.header("X-Api-Key")) == (
            "GET", "/p%2F?q=%zz", version, "k")
        assert (post_rec.method, post_rec.target, len(post_rec.body), post_rec.conn) == (
            "POST", "/big", 200_000, 1)


def test_tls_goaway_after_each_request():
    httpx = pytest.importorskip("httpx")
    with TlsH2Server(goaway_after=1) as server:
        with httpx.Client(http2=True, verify=loopback_ca().client_context(), timeout=3) as client:
            statuses = [client.get(server.url + f"/{i}").status_code for i in range(3)]
        assert statuses == [200, 200, 200]
        assert [(r.target, r.conn) for r in server.requests] == [("/0", 1), ("/1", 2), ("/2", 3)]
        # The GOAWAY follows the answer: the last one may be recorded after the client has read its answer.
        wait_until(lambda: len(server.goaways) == 3, what="the third connection's GOAWAY")
        assert server.goaways == [(1, 1), (2, 1), (3, 1)]


def test_tls_stream_limit_is_sent_and_streams_counted():
    httpx = pytest.importorskip("httpx")

    async def burst(url):
        async with httpx.AsyncClient(http2=True, verify=loopback_ca().client_context(), timeout=3) as client:
            await client.get(url + "/first")  # the limit is known from here on
            return [r.status_code for r in await asyncio.gather(*(client.get(f"{url}/{i}") for i in range(20)))]

    with TlsH2Server(max_concurrent_streams=3) as server:
        server.reply(200, "ok", delay=0.01)
        assert asyncio.run(burst(server.url)) == [200] * 20
        assert (server.streams_opened, server.connections) == ({1: 21}, 1)
        assert 2 <= server.peak_streams[1] <= 3  # seen from the server: at most what the client had open
        server.clear()
        assert (server.requests, server.peak_streams, server.streams_opened) == ([], {}, {})


def test_untrusted_certificate_is_refused(untrusted_tls_server):
    ctx = loopback_ca().client_context()
    with socket.create_connection(("127.0.0.1", untrusted_tls_server.port), timeout=2) as raw:
        with pytest.raises(ssl.SSLCertVerificationError):
            ctx.wrap_socket(raw, server_hostname="localhost")
    assert untrusted_tls_server.ca_pem_path != loopback_ca().pem_path


def test_trusted_ca_fixture(trusted_ca):
    assert os.environ["SSL_CERT_FILE"] == trusted_ca == loopback_ca().pem_path
    assert "SSL_CERT_DIR" not in os.environ


# ---- ForwardProxy -----------------------------------------------------------------------------

def test_proxy_forwards_absolute_form(proxy, server):
    server.reply(201, "made", headers=[("X-Origin", "1")])
    conn = http.client.HTTPConnection("127.0.0.1", proxy.port, timeout=2)
    for _ in range(2):
        conn.request("POST", server.url + "/v?a=%41", body=b"data",
                     headers={"x-api-key": "k", "Proxy-Connection": "keep-alive"})
        resp = conn.getresponse()
        assert (resp.status, resp.read(), resp.getheader("X-Origin")) == (201, b"made", "1")
    conn.close()
    assert proxy.connections == 1
    assert [(r.method, r.target, r.header("x-api-key")) for r in proxy.requests] == [
        ("POST", server.url + "/v?a=%41", "k")] * 2
    origin = server.requests[0]
    assert (origin.target, origin.body, origin.header("x-api-key"),
            origin.header("Proxy-Connection")) == ("/v?a=%41", b"data", "k", None)


def test_proxy_tunnels_connect(proxy):
    with TlsH2Server(http2=False) as tls:
        tls.reply(200, "secret")
        conn = http.client.HTTPSConnection("127.0.0.1", proxy.port, timeout=2,
                                           context=loopback_ca().client_context())
        conn.set_tunnel(f"localhost:{tls.port}", headers={"User-Agent": "t"})
        conn.request("GET", "/in", headers={"x-api-key": "k"})
        assert conn.getresponse().read() == b"secret"
        conn.close()
    connect, = proxy.requests
    assert (connect.method, connect.target, connect.header("x-api-key")) == (
        "CONNECT", f"localhost:{tls.port}", None)
    assert tls.requests[0].header("x-api-key") == "k"


def test_proxy_answers_502_for_dead_origin(proxy):
    conn = http.client.HTTPConnection("127.0.0.1", proxy.port, timeout=2)
    conn.request("GET", f"http://127.0.0.1:{unused_port()}/x")
    assert conn.getresponse().status == 502
    conn.close()


# ---- TcpRelay ---------------------------------------------------------------------------------

class SendsThenHalfCloses(LoopbackServer):
    """Reads a little, sends 1 MB and its FIN, then keeps what arrives until the peer closes."""

    def __init__(self):
        super().__init__()
        self.after_fin = bytearray()

    def handle(self, sock, conn):
        sock.recv(100)
        sock.sendall(b"x" * 1_000_000)
        sock.shutdown(socket.SHUT_WR)
        while data := sock.recv(1 << 16):
            self.after_fin += data


@pytest.mark.parametrize("mode,later_send", [("half", "passed on"), ("full", "reset")])
def test_relay_delivers_then_closes_per_mode(mode, later_send):
    """The server sends 1 MB and its FIN while the client is not reading yet: the client still gets all of it and
    the end; what it sends afterwards goes on to the server ("half") or draws a reset ("full")."""
    with SendsThenHalfCloses() as server, TcpRelay(server, mode) as relay:
        with socket.create_connection(("127.0.0.1", relay.port), timeout=5) as c:
            c.sendall(b"go")
            time.sleep(0.3)  # the server's bytes wait in the relay meanwhile
            data = b""
            while chunk := c.recv(1 << 16):
                data += chunk
            outcome, end = None, time.monotonic() + DEADLINE
            while time.monotonic() < end:
                try:
                    c.sendall(b"more")
                except (BrokenPipeError, ConnectionResetError):
                    outcome = "reset"
                    break
                if server.after_fin:
                    outcome = "passed on"
                    break
                time.sleep(0.01)
        assert (len(data), outcome) == (1_000_000, later_send)
        assert (relay.connections, relay.url) == (1, f"http://127.0.0.1:{relay.port}")


# ---- cleanup ----------------------------------------------------------------------------------

def test_stop_releases_sockets_and_threads():
    fds, threads = len(os.listdir("/proc/self/fd")), threading.active_count()
    with RecordingServer() as plain, TlsH2Server() as tls, ForwardProxy() as proxy:
        plain.reply(fault="stall")
        clients = [socket.create_connection(("127.0.0.1", p)) for p in
                   (plain.port, tls.port, proxy.port)]
        clients[0].sendall(b"GET / HTTP/1.1\r\n\r\n")
        clients[2].sendall(f"CONNECT 127.0.0.1:{plain.port} HTTP/1.1\r\n\r\n".encode())
        assert clients[2].recv(100) == b"HTTP/1.1 200 Connection established\r\n\r\n"
        plain.wait_for_requests(1)
    for c in clients:
        c.close()
    wait_until(lambda: len(os.listdir("/proc/self/fd")) <= fds and threading.active_count() <= threads,
               what=f"{fds} descriptors and {threads} threads again")
