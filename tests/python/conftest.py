"""Fixtures exposing the loopback servers of tests/support."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # makes tests/support importable

from support import ForwardProxy, RecordingServer, TlsH2Server, loopback_ca  # noqa: E402

_PROXY_VARS = ("ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "REQUEST_METHOD")


def pytest_configure(config):
    # coroutine tests run without a marker unless the command line or a configuration file chose a mode
    if config.getoption("asyncio_mode", None) is None and config.inipath is None:
        config.option.asyncio_mode = "auto"


@pytest.fixture(autouse=True)
def _no_proxy_env(monkeypatch):
    """Every test starts with no proxy variables; proxy tests set the ones they need."""
    for name in _PROXY_VARS:
        monkeypatch.delenv(name, raising=False)
        monkeypatch.delenv(name.lower(), raising=False)


@pytest.fixture
def server():
    with RecordingServer() as s:
        yield s


@pytest.fixture
def server_factory():
    """`make(cls=RecordingServer, **kwargs)` starts one more server, stopped after the test."""
    started = []

    def make(cls=RecordingServer, **kwargs):
        started.append(cls(**kwargs).start())
        return started[-1]

    yield make
    for s in started:
        s.stop()


@pytest.fixture
def tls_server():
    with TlsH2Server() as s:
        yield s


@pytest.fixture
def untrusted_tls_server():
    """Certificate from a CA that `trusted_ca` does not trust."""
    with TlsH2Server(trusted=False) as s:
        yield s


@pytest.fixture
def proxy():
    with ForwardProxy() as p:
        yield p


@pytest.fixture
def trusted_ca(monkeypatch):
    """SSL_CERT_FILE names the test CA, the only trust configured; returns its path."""
    path = loopback_ca().pem_path
    monkeypatch.setenv("SSL_CERT_FILE", path)
    for name in ("SSL_CERT_DIR", "CURL_CA_BUNDLE"):
        monkeypatch.delenv(name, raising=False)
    return path


@pytest.fixture
def clients(server):
    """An SDK whose four families point at `server`; its clients as attributes (admin, streams, ...)."""
    from helpers import sdk_for
    return sdk_for(server.url)


@pytest.fixture
def admin(clients):
    return clients.admin
