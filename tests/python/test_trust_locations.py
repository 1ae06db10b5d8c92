"""Where trusted certificates come from: SSL_CERT_FILE and SSL_CERT_DIR as OpenSSL programs read them. A file or
directory that is missing or holds no certificate adds no trust and breaks nothing else; what one SDK object trusts
stays the same from call to call."""

import shutil
import subprocess
from pathlib import Path

import pytest

from helpers import CHAINS_BODY, sdk_for
from support import TlsH2Server, loopback_ca
from trelvane_sdk._core import ConnectionError

MISSING = "missing"  # a path where nothing is
JUNK = "junk"  # a file holding no certificate
CA = "ca"  # the test CA: a PEM file, or a directory holding it under its subject hash


def _hashed_dir(tmp_path: Path) -> str:
    """A directory holding the test CA as OpenSSL looks certificates up in one (<subject hash>.0)."""
    pem = loopback_ca().pem_path
    hashed = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", pem], check=True, capture_output=True,
                            text=True).stdout.strip()
    directory = tmp_path / "certs"
    directory.mkdir()
    shutil.copy(pem, directory / f"{hashed}.0")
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
