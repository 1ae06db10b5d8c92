"""How trusted certificates are read: an SDK object trusts a file given as SSL_CERT_FILE, or as a hash-named file in
SSL_CERT_DIR, exactly when OpenSSL's own loading of it (the ssl module's load_verify_locations and handshake) does.
One PEM object is bounded (a few MB): past it, it is bad as a malformed one is. A load that no SDK object waits for
any more (every one that asked for it is gone) stops reading."""

import asyncio
import errno
import gc
import os
import shutil
import socket
import ssl
import subprocess
import threading
import time
from datetime import datetime, timedelta, timezone
from pathlib import Path

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization

from helpers import CHAINS_BODY, DEADLINE, SLOW, sdk_for, wait_until
from support import TlsH2Server, loopback_ca
from trelvane_sdk._core import ConnectionError, TimeoutError

pytestmark = pytest.mark.skipif(shutil.which("openssl") is None, reason="no openssl command for subject hashes")

BOM = b"\xef\xbb\xbf"
MB = 1 << 20


def _ca() -> bytes:
    return Path(loopback_ca().pem_path).read_bytes()


def _other() -> bytes:
    """A certificate that trusts nothing of the server's."""
    return loopback_ca(trusted=False).ca.cert_pem.bytes()


def _crl() -> bytes:
    ca = loopback_ca().ca
    now = datetime.now(timezone.utc)
    crl = (x509.CertificateRevocationListBuilder().issuer_name(ca._certificate.subject)
           .last_update(now).next_update(now + timedelta(days=1)).sign(ca._private_key, hashes.SHA256()))
    return crl.public_bytes(serialization.Encoding.PEM)


def _key(fmt, encryption=serialization.NoEncryption()) -> bytes:
    return loopback_ca().ca._private_key.private_bytes(serialization.Encoding.PEM, fmt, encryption)


def _public_key() -> bytes:
    return loopback_ca().ca._private_key.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)


def _openssl_x509(*args: str) -> bytes:
    return subprocess.run(["openssl", "x509", *args], input=_ca(), check=True, capture_output=True).stdout


def _renamed(pem: bytes, name: bytes) -> bytes:
    return pem.replace(b" CERTIFICATE-----", b" " + name + b"-----")


def _object(name: bytes, body_bytes: int) -> bytes:
    """A PEM object of `name` holding `body_bytes` of valid base64 in 64-column lines."""
    line = b"A" * 64 + b"\n"
    return b"-----BEGIN " + name + b"-----\n" + line * (body_bytes // len(line)) + b"-----END " + name + b"-----\n"


BAD = b"-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n"
PADDING = b"".join(b"# %077d\n" % i for i in range((64 << 10) // 80 - 2))  # the CA's object spans 64 KiB

# id -> the file's bytes; (whether OpenSSL trusts the server through it as SSL_CERT_FILE, as <hash>.0 in
# SSL_CERT_DIR). The expectations keep the oracle honest; the SDK is held to what OpenSSL does.
FILES = {
    "plain": (lambda: _ca(), (True, True)),
    "bom-before-begin": (lambda: BOM + _ca(), (True, True)),
    "bom-on-its-own-line": (lambda: BOM + b"\n" + _ca(), (True, True)),
    "bom-right-after-an-object": (lambda: _other() + BOM + _ca(), (True, True)),
    "bom-after-a-text-line": (lambda: b"note\n" + BOM + _ca(), (False, False)),
    "text-and-blank-lines-around": (
        lambda: b"# bundle\n\nsubject=CN = x\n\n" + _other() + b"\nbetween\n\n" + _ca() + b"\ntrailing text\n",
        (True, True)),
    "crlf": (lambda: _ca().replace(b"\n", b"\r\n"), (True, True)),
    "no-final-newline": (lambda: _ca().rstrip(b"\n"), (True, True)),
    "trailing-blanks-on-lines": (lambda: _ca().replace(b"-----\n", b"-----  \t\n"), (True, True)),
    "trusted-certificate": (lambda: _openssl_x509("-trustout"), (True, True)),
    "trusted-for-server-auth": (lambda: _openssl_x509("-trustout", "-addtrust", "serverAuth"), (True, True)),
    "x509-certificate": (lambda: _renamed(_ca(), b"X509 CERTIFICATE"), (True, True)),
    "crl-beside": (lambda: _crl() + _ca(), (True, True)),
    "crl-alone": (lambda: _crl(), (False, False)),
    "keys-beside": (lambda: _key(serialization.PrivateFormat.TraditionalOpenSSL) + _ca()
                    + _key(serialization.PrivateFormat.PKCS8), (True, True)),
    "encrypted-keys-beside": (
        lambda: _key(serialization.PrivateFormat.PKCS8, serialization.BestAvailableEncryption(b"pw")) + _ca()
        + _key(serialization.PrivateFormat.TraditionalOpenSSL, serialization.BestAvailableEncryption(b"pw")),
        (True, True)),
    "public-key-and-unknown-objects-beside": (
        lambda: _public_key() + _object(b"SOMETHING ELSE", 300) + _ca(), (True, True)),
    "object-across-a-chunk-boundary": (lambda: PADDING + _ca(), (True, True)),
    "begin-after-a-long-line-piece": (lambda: b"x" * 254 + _ca(), (True, True)),
    "leading-space-before-begin": (lambda: b" " + _ca(), (False, False)),
    "nul-in-text-before": (lambda: b"ab\0cd\n" + _ca(), (True, True)),
    "bad-object-first": (lambda: BAD + _ca(), (False, False)),
    "bad-object-after": (lambda: _ca() + BAD, (False, True)),
    "bad-object-between-good-ones": (lambda: _other() + BAD + _ca(), (False, False)),
    "bad-base64-in-a-key": (lambda: _ca() + b"-----BEGIN PRIVATE KEY-----\n!!!\n-----END PRIVATE KEY-----\n",
                            (False, True)),
    "bad-der-in-a-crl": (lambda: _ca() + _renamed(_object(b"CERTIFICATE", 300), b"X509 CRL"), (False, True)),
    "unterminated-object-after": (lambda: _ca() + b"-----BEGIN CERTIFICATE-----\nMIIB\n", (False, True)),
    "mismatched-end-line": (lambda: _ca().replace(b"END CERTIFICATE", b"END X509 CRL"), (False, False)),
    "text-only": (lambda: b"just some text\n", (False, False)),
    "empty": (lambda: b"", (False, False)),
}


def _subject_hash(pem: bytes) -> str:
    return subprocess.run(["openssl", "x509", "-hash", "-noout"], input=pem, check=True,
                          capture_output=True).stdout.decode().strip()


def _openssl_trusts(port: int, cafile: str | None = None, capath: str | None = None) -> bool:
    """Whether OpenSSL's own loading of `cafile` / `capath` verifies the server's certificate."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    try:
        ctx.load_verify_locations(cafile=cafile, capath=capath)
    except ssl.SSLError:
        return False
    try:
        with socket.create_connection(("127.0.0.1", port)) as s, ctx.wrap_socket(s, server_hostname="127.0.0.1"):
            return True
    except ssl.SSLCertVerificationError:
        return False


async def _sdk_trusts(url: str) -> bool:
    try:  # a file of thousands of certificates takes seconds to load, more under the sanitizer
        return (await sdk_for(url, timeout_secs=int(DEADLINE)).admin.list_chains()).data[0].slug == "ethereum"
    except ConnectionError:
        return False


def _trust(monkeypatch, tmp_path: Path, file: Path | None = None, dirs: list[Path] | None = None) -> None:
    """Trust only `file` and `dirs` (an empty directory and a missing file when not given)."""
    empty = tmp_path / "empty-dir"
    empty.mkdir(exist_ok=True)
    monkeypatch.setenv("SSL_CERT_FILE", str(file or tmp_path / "nothing-here"))
    monkeypatch.setenv("SSL_CERT_DIR", ":".join(str(d) for d in dirs or [empty]))
    monkeypatch.delenv("CURL_CA_BUNDLE", raising=False)


def _install(monkeypatch, tmp_path, location, data, port):
    """Makes `data` the only trust, as SSL_CERT_FILE ("file") or as the CA's hash-named file in SSL_CERT_DIR ("dir");
    returns whether OpenSSL itself, so configured, trusts the server on `port`."""
    if location == "file":
        path = tmp_path / "trust.pem"
        path.write_bytes(data)
        _trust(monkeypatch, tmp_path, file=path)
        return _openssl_trusts(port, cafile=str(path))
    directory = tmp_path / "certs"
    directory.mkdir()
    (directory / f"{_subject_hash(_ca())}.0").write_bytes(data)
    _trust(monkeypatch, tmp_path, dirs=[directory])
    return _openssl_trusts(port, capath=str(directory))


@pytest.mark.parametrize("location", ["file", "dir"])
@pytest.mark.parametrize("case", list(FILES))
async def test_trust_agrees_with_openssl(monkeypatch, tmp_path, location, case):
    build, expected = FILES[case]
    data = build()
    with TlsH2Server() as server:
        server.reply(200, CHAINS_BODY)
        openssl = _install(monkeypatch, tmp_path, location, data, server.port)
        sdk = await _sdk_trusts(server.url)
    assert sdk == openssl
    assert openssl == expected[location == "dir"], "OpenSSL itself reads this file otherwise than the table says"


# A directory as a look-up by subject hash reads it: name -> the bytes of the file, <H> the CA's subject hash,
# <O> the other certificate's. Whether OpenSSL trusts the server through it.
DIRS = {
    "ca-as-0": ({"<H>.0": "ca"}, True),
    "ca-as-1-after-other-as-0": ({"<H>.0": "other", "<H>.1": "ca"}, True),
    "ca-as-1-alone": ({"<H>.1": "ca"}, False),
    "ca-as-1-after-junk-as-0": ({"<H>.0": "junk", "<H>.1": "ca"}, False),
    "ca-as-1-after-bad-tail-as-0": ({"<H>.0": "other+bad", "<H>.1": "ca"}, False),
    "ca-under-another-hash": ({"<O>.0": "ca"}, False),
    "ca-beside-other-under-its-hash": ({"<O>.0": "other+ca"}, False),
    "ca-as-00": ({"<H>.00": "ca"}, False),
    "ca-under-uppercase-hash": ({"<H>.0": "ca"}, False),
    "ca-as-a-symlink": ({"ca.pem": "ca", "<H>.0": "->ca.pem"}, True),
}


@pytest.mark.parametrize("case", list(DIRS))
async def test_a_directory_is_read_as_a_look_up_reads_it(monkeypatch, tmp_path, case):
    files, expected = DIRS[case]
    contents = {"ca": _ca(), "other": _other(), "junk": b"junk\n", "other+bad": _other() + BAD,
                "other+ca": _other() + _ca()}
    directory = tmp_path / "certs"
    directory.mkdir()
    ca_hash = _subject_hash(_ca())
    if "uppercase" in case and ca_hash.upper() == ca_hash:
        pytest.skip("this run's CA has a subject hash of digits only")
    for name, what in files.items():
        name = name.replace("<H>", ca_hash.upper() if "uppercase" in case else ca_hash)
        name = name.replace("<O>", _subject_hash(_other()))
        if what.startswith("->"):
            (directory / name).symlink_to(what[2:])
        else:
            (directory / name).write_bytes(contents[what])
    with TlsH2Server() as server:
        server.reply(200, CHAINS_BODY)
        openssl = _openssl_trusts(server.port, capath=str(directory))
        _trust(monkeypatch, tmp_path, dirs=[directory])
        sdk = await _sdk_trusts(server.url)
    assert (sdk, openssl) == (expected, expected)


async def test_a_later_directory_is_read_for_a_hash_an_earlier_one_lacks(monkeypatch, tmp_path):
    """SSL_CERT_DIR with two directories: the first holds only junk under the CA's hash, the second the CA."""
    first, second = tmp_path / "a", tmp_path / "b"
    first.mkdir()
    second.mkdir()
    ca_hash = _subject_hash(_ca())
    (first / f"{ca_hash}.0").write_bytes(b"junk\n")
    (second / f"{ca_hash}.0").write_bytes(_ca())
    with TlsH2Server() as server:
        server.reply(200, CHAINS_BODY)
        openssl = _openssl_trusts(server.port, capath=f"{first}:{second}")
        _trust(monkeypatch, tmp_path, dirs=[first, second])
        assert (await _sdk_trusts(server.url), openssl) == (True, True)


# ---- the bound of one PEM object

BIG = 5 * MB  # past the bound
LARGE = 3 * MB  # within it

# The shapes the bound stops: id -> (the file's bytes, whether the server is trusted as SSL_CERT_FILE, as <hash>.0)
OVER_BOUND = {
    "oversized-certificate-after": (lambda: _ca() + _object(b"CERTIFICATE", BIG), (False, True)),
    "oversized-certificate-before": (lambda: _object(b"CERTIFICATE", BIG) + _ca(), (False, False)),
    "oversized-unknown-object-beside": (lambda: _object(b"SOMETHING ELSE", BIG) + _ca(), (False, False)),
    "oversized-object-never-ended": (
        lambda: _ca() + _object(b"CERTIFICATE", BIG).rsplit(b"-----END", 1)[0], (False, True)),
}

# The shapes it lets through (OpenSSL trusts each, and so does the SDK).
WITHIN_BOUND = {
    "large-unknown-object-beside": lambda: _object(b"SOMETHING ELSE", LARGE) + _ca(),
    "many-objects-past-the-bound-in-all": lambda: _other() * (BIG // len(_other()) + 1) + _ca(),
    "long-text-between-objects": lambda: _other() + b"# a comment line of text\n" * (BIG // 25) + _ca(),
    "long-lines-between-objects": lambda: _other() + (b"x" * MB + b"\n") * 5 + _ca(),
}


@pytest.mark.parametrize("location", ["file", "dir"])
@pytest.mark.parametrize("case", list(OVER_BOUND))
async def test_an_object_past_the_bound_is_bad(monkeypatch, tmp_path, location, case):
    build, expected = OVER_BOUND[case]
    with TlsH2Server(handshake_wait=DEADLINE) as server:  # the SDK loads its trust between connect and handshake
        server.reply(200, CHAINS_BODY)
        if location == "file":
            path = tmp_path / "trust.pem"
            path.write_bytes(build())
            _trust(monkeypatch, tmp_path, file=path)
        else:
            directory = tmp_path / "certs"
            directory.mkdir()
            (directory / f"{_subject_hash(_ca())}.0").write_bytes(build())
            _trust(monkeypatch, tmp_path, dirs=[directory])
        assert await _sdk_trusts(server.url) == expected[location == "dir"]


@pytest.mark.parametrize("location", ["file", "dir"])
@pytest.mark.parametrize("case", list(WITHIN_BOUND))
async def test_objects_within_the_bound_are_read(monkeypatch, tmp_path, location, case):
    data = WITHIN_BOUND[case]()
    with TlsH2Server(handshake_wait=DEADLINE) as server:  # the SDK loads its trust between connect and handshake
        server.reply(200, CHAINS_BODY)
        openssl = _install(monkeypatch, tmp_path, location, data, server.port)
        assert (await _sdk_trusts(server.url), openssl) == (True, True)


class PipeFeeder(threading.Thread):
    """Writes `head`, then `repeat` over and over (a moment apart when `pause`), into the named pipe `path` once a
    reader opens it, until the reader goes (`gone` set) or stop(), which writes `last` before it closes the pipe;
    `written` counts the bytes taken."""

    def __init__(self, path: Path, head: bytes, repeat: bytes, pause: float = 0.0):
        super().__init__(daemon=True)
        self.path, self.head, self.repeat, self.pause = path, head, repeat, pause
        self.gone = threading.Event()
        self.written = 0
        self._last = None
        self._stopping = threading.Event()
        if not path.exists():
            os.mkfifo(path)

    def run(self):
        fd = None
        while fd is None and not self._stopping.is_set():
            try:
                fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
                time.sleep(0.01)
        if fd is None:
            return
        os.set_blocking(fd, True)
        try:
            data = self.head
            while not self._stopping.is_set():
                self.written += os.write(fd, data)
                data = self.repeat
                if self.pause:
                    time.sleep(self.pause)
            if self._last:
                os.write(fd, self._last)
        except BrokenPipeError:
            self.gone.set()
        finally:
            os.close(fd)

    def stop(self, last: bytes = b""):
        self._last = last
        self._stopping.set()
        self.join(DEADLINE)


async def test_an_object_that_never_ends_is_bad_and_the_load_goes_on(monkeypatch, tmp_path):
    """SSL_CERT_FILE is a pipe fed one object that never ends; the CA is in SSL_CERT_DIR. The call succeeds (the
    file is given up as bad once the object passes its bound), and the reader went from the pipe having taken a
    few MB."""
    directory = tmp_path / "certs"
    directory.mkdir()
    (directory / f"{_subject_hash(_ca())}.0").write_bytes(_ca())
    feeder = PipeFeeder(tmp_path / "trust.pem", b"-----BEGIN CERTIFICATE-----\n", b"TUlJQ" * 12 + b"\n")
    feeder.start()
    try:
        with TlsH2Server() as server:
            server.reply(200, CHAINS_BODY)
            _trust(monkeypatch, tmp_path, file=tmp_path / "trust.pem", dirs=[directory])
            assert await _sdk_trusts(server.url)
        await asyncio.to_thread(wait_until, feeder.gone.is_set, DEADLINE, "the reader to leave the pipe")
        assert feeder.written < 16 * MB  # the bound, and what a pipe and a read hold besides
    finally:
        feeder.stop()


# ---- a load nobody waits for

def _endless_certificates(path: Path) -> PipeFeeder:
    """A pipe fed certificates that trust nothing of the server's, one every few ms, without end."""
    return PipeFeeder(path, b"", _other(), pause=0.005)


async def _timed_out(url: str):
    """An SDK object whose first call ends by its time-out (SLOW s: a later call makes a TLS connection within it)
    while its trusted certificates load."""
    sdk = sdk_for(url, timeout_secs=SLOW)
    with pytest.raises(TimeoutError):
        await asyncio.wait_for(sdk.admin.list_chains(), DEADLINE)
    return sdk


async def _drop(sdks: list, keep: int = 0) -> None:
    """Drops the SDK objects of `sdks` past the first `keep`, once the loop has run what their calls left for it."""
    del sdks[keep:]
    await asyncio.sleep(0.05)
    gc.collect()


async def _reader_left(feeder: PipeFeeder) -> None:
    """Waits until the reader leaves the pipe, collecting garbage meanwhile (a call's traceback may hold its SDK
    object until the loop has moved on)."""
    end = time.monotonic() + DEADLINE
    while not feeder.gone.is_set():
        assert time.monotonic() < end, "the reader never left the pipe"
        gc.collect()
        await asyncio.sleep(0.05)


@pytest.mark.parametrize("location", ["file", "dir"])
async def test_a_load_stops_once_no_sdk_object_waits_for_it(monkeypatch, tmp_path, location):
    """The trusted certificates come from a pipe that never ends (SSL_CERT_FILE, or the CA's hash-named file in
    SSL_CERT_DIR), read by a load two SDK objects share: once both are gone, the reader leaves the pipe."""
    directory = tmp_path / "certs"
    directory.mkdir()
    fifo = tmp_path / "trust.pem" if location == "file" else directory / f"{_subject_hash(_ca())}.0"
    feeder = _endless_certificates(fifo)
    feeder.start()
    try:
        with TlsH2Server() as server:
            server.reply(200, CHAINS_BODY)
            _trust(monkeypatch, tmp_path, file=fifo if location == "file" else None, dirs=[directory])
            waiting = [await _timed_out(server.url), await _timed_out(server.url)]
            await _drop(waiting, keep=1)
            await asyncio.sleep(0.2)
            assert not feeder.gone.is_set()  # one SDK object still waits for it
            await _drop(waiting)
            await _reader_left(feeder)
    finally:
        feeder.stop()


async def test_a_load_goes_on_while_one_sdk_object_sharing_it_is_left(monkeypatch, tmp_path):
    """Two SDK objects share a load of a pipe that goes on and on; one is dropped. Once the pipe gives the CA and
    ends, the other's call succeeds. A new SDK object, after the load of an SDK object dropped meanwhile has left
    the pipe, reads the pipe anew with a load of its own."""
    fifo = tmp_path / "trust.pem"
    with TlsH2Server() as server:
        server.reply(200, CHAINS_BODY)
        _trust(monkeypatch, tmp_path, file=fifo)
        feeder = _endless_certificates(fifo)
        feeder.start()
        try:
            waiting = [await _timed_out(server.url), await _timed_out(server.url)]
            await _drop(waiting, keep=1)
        finally:
            feeder.stop(last=_ca())
        assert (await waiting[0].admin.list_chains()).data[0].slug == "ethereum"

        feeder = _endless_certificates(fifo)
        feeder.start()
        try:
            waiting = [await _timed_out(server.url)]
            await _drop(waiting)
            await _reader_left(feeder)
        finally:
            feeder.stop()
        feeder = PipeFeeder(fifo, _ca(), b"")
        feeder.start()
        try:
            later = asyncio.ensure_future(_sdk_trusts(server.url))
            await asyncio.sleep(0.2)
            feeder.stop()
            assert await later
        finally:
            feeder.stop()
