"""URL credentials on every hop and transport: a base URL's userinfo reaches the origin as the same Authorization
over HTTP/1.1, TLS HTTP/1.1 and HTTP/2, or every transport refuses it alike; a proxy URL's userinfo reaches the
proxy as Proxy-Authorization, and a proxy that is set but cannot be used fails the call, never going around it."""

import base64

import pytest

from helpers import sdk_for
from support import RecordingServer, TlsH2Server
from trelvane_sdk._core import ConnectionError, HttpError

# (server class, its keyword arguments)
TRANSPORTS = {
    "http1": (RecordingServer, {}),
    "tls-http1": (TlsH2Server, {"http2": False}),
    "h2": (TlsH2Server, {}),
}
PATH = "/kv/rest/v1/sets/k"
REFUSED = None


def call(sdk):
    return sdk.kvstore.delete_set("k")


def decoded(value):
    """The "user:password" bytes of a Basic value; None without one."""
    if value is None:
        return None
    scheme, _, token = value.partition(" ")
    assert scheme == "Basic"
    return base64.b64decode(token)


# base URL userinfo -> the "user:password" the origin decodes, or REFUSED (the call fails before any connection)
ORIGIN_USERINFO = {
    "u:p": b"u:p",
    ":p": b":p",
    "u": b"u:",
    ":tok%20en": b":tok en",
    "us%20er:se%3Acret": b"us er:se:cret",
    "u%C3%A9:p%FF": b"u\xc3\xa9:p\xff",
    "u%zz:p%": b"u%zz:p%",
    "u%0A:p": b"u\n:p",
    "u:p%0D%0A": b"u:p\r\n",
    "u:p%09": b"u:p\t",
    "u%00:p": REFUSED,
    "u:p%00": REFUSED,
    "%00": REFUSED,
}


@pytest.mark.parametrize("transport", list(TRANSPORTS))
@pytest.mark.parametrize("userinfo", list(ORIGIN_USERINFO))
async def test_base_url_credentials_are_the_same_on_every_transport(server_factory, trusted_ca, userinfo, transport):
    cls, kwargs = TRANSPORTS[transport]
    s = server_factory(cls, **kwargs)
    s.reply(204)
    base = s.url.replace("://", f"://{userinfo}@")
    want = ORIGIN_USERINFO[userinfo]
    if want is REFUSED:
        with pytest.raises(HttpError) as info:
            await call(sdk_for(base))
        assert type(info.value) is HttpError
        assert str(info.value) == f"HTTP error: error sending request for url ({base}{PATH})"
        assert (s.requests, s.connections) == ([], 0)
        return
    await call(sdk_for(base))
    [got] = s.requests
    assert got.version == ("HTTP/2" if transport == "h2" else "HTTP/1.1")
    assert decoded(got.header("Authorization")) == want


THROUGH = "through"  # the call goes through the proxy
FAILS = "fails"  # the call fails with ConnectionError, nothing sent anywhere

# proxy URL ({proxy}: the recording proxy's host and port) -> (outcome, the "user:password" the proxy decodes)
PROXY_VALUES = {
    "plain": ("http://{proxy}", THROUGH, None),
    "user-password": ("http://pu:pp@{proxy}", THROUGH, b"pu:pp"),
    "password-only": ("http://:secret@{proxy}", THROUGH, b":secret"),
    "user-only": ("http://pu@{proxy}", THROUGH, b"pu:"),
    "no-scheme": ("pu:pp@{proxy}", THROUGH, b"pu:pp"),
    "decoded": ("http://p%40x:p%20w@{proxy}", THROUGH, b"p@x:p w"),
    "percent-kept": ("http://pu%zz:pp@{proxy}", THROUGH, b"pu%zz:pp"),
    "tab-in-password": ("http://pu:pp%09@{proxy}", FAILS, None),
    "newline-in-user": ("http://pu%0A:pp@{proxy}", FAILS, None),
    "cr-user-only": ("http://pu%0D@{proxy}", FAILS, None),
    "nul-in-user": ("http://pu%00:pp@{proxy}", FAILS, None),
    "colons": ("::::", FAILS, None),
    "open-bracket": ("http://[::1", FAILS, None),
    "other-scheme": ("ftp://{proxy}", FAILS, None),
}


@pytest.mark.parametrize("transport", list(TRANSPORTS))
@pytest.mark.parametrize("value", list(PROXY_VALUES))
async def test_a_set_proxy_is_used_or_the_call_fails(server_factory, trusted_ca, proxy, monkeypatch, value, transport):
    cls, kwargs = TRANSPORTS[transport]
    s = server_factory(cls, **kwargs)
    s.reply(204)
    template, outcome, want = PROXY_VALUES[value]
    proxy_url = template.format(proxy=proxy.url.removeprefix("http://"))
    monkeypatch.setenv("HTTP_PROXY", proxy_url)
    monkeypatch.setenv("HTTPS_PROXY", proxy_url)
    sdk = sdk_for(s.url, timeout_secs=30)
    if outcome == FAILS:
        with pytest.raises(HttpError) as info:
            await call(sdk)
        assert type(info.value) is ConnectionError
        assert str(info.value) == f"HTTP error: error sending request for url ({s.url}{PATH})"
        assert (s.requests, s.connections, proxy.requests) == ([], 0, [])
        return
    await call(sdk)
    # The one request the origin received came through the proxy: forwarded, or in its tunnel.
    [got] = s.requests
    assert got.method == "DELETE"
    seen = [(r.method, r.target) for r in proxy.requests]
    if transport == "http1":
        assert seen == [("DELETE", s.url + PATH)]
    else:
        # TLS origins: a tunnel per connection (the ALPN probe, then curl's own for HTTP/1.1)
        authority = s.url.removeprefix("https://")
        assert seen and set(seen) == {("CONNECT", authority)}
    assert [decoded(r.header("Proxy-Authorization")) for r in proxy.requests] == [want] * len(proxy.requests)
    # The proxy's credentials went to the proxy alone.
    assert got.header("Proxy-Authorization") is None
    assert got.header("Authorization") is None
