"""Where trusted certificates come from: SSL_CERT_FILE and SSL_CERT_DIR as OpenSSL programs read them. A file or
directory that is missing or holds no certificate adds no trust and breaks nothing else; what one SDK object trusts
stays the same from call to call. An SDK object reads them once, off the thread that drives the connections, for
every TLS connection it makes (HTTP/2, HTTP/1.1, an HTTPS proxy's)."""

import asyncio
import contextlib
import errno
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, DEADLINE, SLOW, sdk_for
from support import ForwardProxy, RecordingServer, TlsH2Server, loopback_ca, unused_port
from trelvane_sdk._core import ConnectionError, TimeoutError

MISSING = "missing"  # a path where nothing is
JUNK = "junk"  # a file holding no certificate
CA = "ca"  # the test CA: a PEM file, or a directory holding it under its subject hash


def _ca_hash() -> str:
    """The test CA's subject hash, as OpenSSL names its file in a directory of certificates."""
    return subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", loopback_ca().pem_path], check=True,
                          capture_output=True, text=True).stdout.strip()


def _hashed_dir(tmp_path: Path) -> str:
    """A directory holding the test CA as OpenSSL looks certificates up in one (<subject hash>.0)."""
    directory = tmp_path / "certs"
    directory.mkdir()
    shutil.copy(loopback_ca().pem_path, directory / f"{_ca_hash()}.0")
    return str(directory)


def _location(kind: str | None, tmp_path: Path, is_dir: bool) -> str | None:
    if kind is None:
        return None
    if kind == MISSING:
        return str(tmp_path / "nothing-here")
    if kind == JUNK:
        junk = tmp_path / ("junk-dir" if is_dir else "junk.pem")
        if is_dir:
            junk.mkdir()
            (junk / "00000000.0").write_text("not a certificate\n")
        else:
            junk.write_text("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n")
        return str(junk)
    return _hashed_dir(tmp_path) if is_dir else loopback_ca().pem_path


# (SSL_CERT_FILE, SSL_CERT_DIR, whether the server is trusted). The system's own store does not hold the test CA.
CASES = [
    pytest.param(CA, None, True, id="file"),
    pytest.param(MISSING, None, False, id="missing-file"),
    pytest.param(JUNK, None, False, id="junk-file"),
    pytest.param(MISSING, CA, True, id="missing-file-dir"),
    pytest.param(JUNK, CA, True, id="junk-file-dir"),
    pytest.param(MISSING, MISSING, False, id="missing-both"),
    pytest.param(CA, JUNK, True, id="file-junk-dir"),
]


@pytest.mark.skipif(shutil.which("openssl") is None, reason="no openssl command to hash the CA's subject")
@pytest.mark.parametrize("file_kind, dir_kind, trusted", CASES)
async def test_trust_from_file_and_directory(monkeypatch, tmp_path, file_kind, dir_kind, trusted):
    """Over HTTP/2 (connections of the SDK's own): each of three calls of one SDK object has the same outcome."""
    for name, kind, is_dir in (("SSL_CERT_FILE", file_kind, False), ("SSL_CERT_DIR", dir_kind, True)):
        value = _location(kind, tmp_path, is_dir)
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    monkeypatch.delenv("CURL_CA_BUNDLE", raising=False)
    with TlsH2Server() as server:
        server.reply(200, CHAINS_BODY)
        admin = sdk_for(server.url, timeout_secs=30).admin
        outcomes = []
        for _ in range(3):
            try:
                outcomes.append((await admin.list_chains()).data[0].slug)
            except ConnectionError:
                outcomes.append("ConnectionError")
    assert outcomes == ["ethereum" if trusted else "ConnectionError"] * 3
    assert len(server.requests) == (3 if trusted else 0)


# How an SDK object reaches a server over TLS: its own HTTP/2 connections, curl's HTTP/1.1 ones (an origin that
# answers ALPN with http/1.1), or a plain origin through an HTTPS proxy (curl's TLS to the proxy).
ROUTES = ["h2", "http1", "https-proxy"]


@contextlib.contextmanager
def _route(route, monkeypatch):
    """(the origin, the server whose connections count: the origin or the proxy)."""
    if route == "https-proxy":
        with RecordingServer() as origin, ForwardProxy(tls=True) as proxy:
            monkeypatch.setenv("HTTP_PROXY", proxy.url)
            yield origin, proxy
    else:
        with TlsH2Server(http2=route == "h2") as origin:
            yield origin, origin


def _trust_only(monkeypatch, path):
    monkeypatch.setenv("SSL_CERT_FILE", str(path))
    for name in ("SSL_CERT_DIR", "CURL_CA_BUNDLE"):
        monkeypatch.delenv(name, raising=False)


@pytest.mark.parametrize("route", ROUTES)
async def test_an_sdk_object_reads_its_trusted_certificates_once(monkeypatch, tmp_path, route):
    """Every later connection of an SDK object, each one new, trusts what it read at its first: the file changed since
    (now junk) is not read again. A new SDK object reads the file as it is then."""
    trust = tmp_path / "trust.pem"
    shutil.copy(loopback_ca().pem_path, trust)
    _trust_only(monkeypatch, trust)
    with _route(route, monkeypatch) as (origin, counted):
        origin.reply(200, CHAINS_BODY)
        admin = sdk_for(origin.url, timeout_secs=30, pool=0).admin
        assert (await admin.list_chains()).data[0].slug == "ethereum"
        trust.write_text("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n")
        before = counted.connections
        outcomes = [(await admin.list_chains()).data[0].slug for _ in range(3)]
        assert outcomes == ["ethereum"] * 3
        assert counted.connections - before >= 3  # each call on a connection of its own
        with pytest.raises(ConnectionError):
            await sdk_for(origin.url, timeout_secs=30, pool=0).admin.list_chains()


def _feed_when_read(path, data, limit=DEADLINE):
    """Writes `data` into the named pipe `path` once something opens it for reading (within `limit` seconds)."""
    end = time.monotonic() + limit
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > end:
                return False
            time.sleep(0.02)
    try:
        os.set_blocking(fd, True)
        os.write(fd, data)
    finally:
        os.close(fd)
    return True


@pytest.mark.timed
@pytest.mark.skipif(shutil.which("openssl") is None, reason="no openssl command to hash the CA's subject")
@pytest.mark.parametrize("route, location", [("h2", "file"), ("https-proxy", "file"), ("h2", "dir")])
async def test_a_trust_load_that_does_not_end_holds_only_its_own_calls(monkeypatch, tmp_path, server, route,
                                                                       location):
    """The trusted certificates come from a named pipe nobody writes yet (SSL_CERT_FILE, or the file of the test CA's
    subject hash in SSL_CERT_DIR): the SDK object's first HTTPS call waits for them and ends by its time-out, while
    another SDK object's calls go on. Once the pipe gives the test CA, the first object's next call succeeds."""
    if location == "file":
        fifo = tmp_path / "trust.pem"
        os.mkfifo(fifo)
        _trust_only(monkeypatch, fifo)
    else:
        (tmp_path / "certs").mkdir()
        fifo = tmp_path / "certs" / f"{_ca_hash()}.0"
        os.mkfifo(fifo)
        _trust_only(monkeypatch, tmp_path / "nothing-here")
        monkeypatch.setenv("SSL_CERT_DIR", str(tmp_path / "certs"))
    server.reply(200, CHAINS_BODY)
    fed = None
    with _route(route, monkeypatch) as (origin, _):
        origin.reply(200, CHAINS_BODY)
        waiting = sdk_for(origin.url, timeout_secs=SLOW).admin  # its call after the load makes a TLS connection
        try:
            with pytest.raises(TimeoutError):
                await asyncio.wait_for(waiting.list_chains(), 1 + DEADLINE / 4)
            monkeypatch.delenv("HTTP_PROXY", raising=False)
            other = sdk_for(server.url, timeout_secs=5).admin
            for _ in range(5):
                assert (await asyncio.wait_for(other.list_chains(), DEADLINE / 4)).data[0].slug == "ethereum"
        finally:
            fed = await asyncio.to_thread(_feed_when_read, fifo, Path(loopback_ca().pem_path).read_bytes())
        assert fed, "the certificates were never read"
        assert (await waiting.list_chains()).data[0].slug == "ethereum"


@pytest.mark.timed
async def test_sdk_objects_share_a_load_of_the_same_files_under_way(monkeypatch, tmp_path):
    """SDK objects whose first HTTPS calls come while one load of the same trust file is under way share that load:
    the named pipe is read once, and every call succeeds."""
    fifo = tmp_path / "trust.pem"
    os.mkfifo(fifo)
    _trust_only(monkeypatch, fifo)
    with _route("h2", monkeypatch) as (origin, _):
        origin.reply(200, CHAINS_BODY)
        calls = [asyncio.ensure_future(sdk_for(origin.url, timeout_secs=30).admin.list_chains())
                 for _ in range(4)]
        await asyncio.sleep(0.3)  # every call is waiting for the load
        assert await asyncio.to_thread(_feed_when_read, fifo, Path(loopback_ca().pem_path).read_bytes())
        results = await asyncio.gather(*calls)
        assert [r.data[0].slug for r in results] == ["ethereum"] * 4


# A child whose SDK object's first HTTPS call fails at once (nothing listens) while its trusted certificates are
# still being read; once the file argv[3] exists (when given) the load is known to be under way, and the child
# returns. The SDK object is kept to the end, so that its load goes on.
MID_LOAD_CHILD = """
import asyncio, os, sys
sys.path.insert(0, sys.argv[1])
from helpers import sdk_for
admin = sdk_for(sys.argv[2], timeout_secs=30).admin
async def main():
    try:
        await admin.list_chains()
    except Exception as e:
        print(type(e).__name__)
    while len(sys.argv) > 3 and not os.path.exists(sys.argv[3]):
        await asyncio.sleep(0.01)
asyncio.run(main())
"""


def test_a_process_ends_cleanly_while_its_trust_loads(monkeypatch):
    monkeypatch.delenv("SSL_CERT_FILE", raising=False)
    monkeypatch.delenv("SSL_CERT_DIR", raising=False)
    tests = str(Path(__file__).resolve().parent)
    url = f"https://127.0.0.1:{unused_port()}"
    runs = [subprocess.run([sys.executable, "-c", MID_LOAD_CHILD, tests, url], capture_output=True, text=True,
                           timeout=DEADLINE) for _ in range(3)]
    assert [(r.returncode, r.stdout.strip()) for r in runs] == [(0, "ConnectionError")] * 3, runs[-1].stderr[-2000:]


SYSTEM_BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")


def _certificates(pem: str) -> list[str]:
    """The PEM objects of `pem`, each with its lines."""
    end = "-----END CERTIFICATE-----\n"
    return [part + end for part in pem.split(end) if "-----BEGIN" in part]


def _feed_slowly(fifo: Path, pems: list[str], started: Path) -> None:
    """Writes `pems` into the named pipe `fifo` one at a time, a moment apart, over and over, until its reader goes;
    `started` is made once a few are written."""
    fd = os.open(fifo, os.O_WRONLY)  # once the load opens it
    try:
        for i in range(1 << 30):
            os.write(fd, pems[i % len(pems)].encode())
            if i == 20:
                started.touch()
            time.sleep(0.005)
    except OSError:
        pass  # the reader went
    finally:
        os.close(fd)


@pytest.mark.skipif(not SYSTEM_BUNDLE.exists(), reason="no system bundle to make a large trust file of")
@pytest.mark.parametrize("source", ["large-file", "slow-pipe"])
def test_a_process_that_ends_mid_load_exits_cleanly(monkeypatch, tmp_path, source):
    """The trusted certificates are read from a large file, or from a named pipe fed one certificate at a time that
    never ends: a process that returns while they are read exits with status 0, printing nothing, well before its
    call's time-out (the load stops at its next certificate)."""
    pems = _certificates(SYSTEM_BUNDLE.read_text())
    trust = tmp_path / "trust.pem"
    started = None
    if source == "large-file":
        with open(trust, "w") as f:
            for _ in range(200):
                f.writelines(pems)
    else:
        os.mkfifo(trust)
        started = tmp_path / "started"
    _trust_only(monkeypatch, trust)
    tests = str(Path(__file__).resolve().parent)
    url = f"https://127.0.0.1:{unused_port()}"
    for _ in range(2):
        args = [sys.executable, "-c", MID_LOAD_CHILD, tests, url]
        feeder = None
        if started is not None:
            started.unlink(missing_ok=True)
            args.append(str(started))
            feeder = threading.Thread(target=_feed_slowly, args=(trust, pems, started), daemon=True)
            feeder.start()
        run = subprocess.run(args, capture_output=True, text=True, timeout=DEADLINE)
        if feeder is not None:
            feeder.join(DEADLINE)
        assert (run.returncode, run.stdout, run.stderr) == (0, "ConnectionError\n", "")
