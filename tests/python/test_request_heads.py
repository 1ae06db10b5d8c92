"""What a request head carries: the API key whole or no request at all, and never a base URL's credentials in the
request target, also when the target is the absolute form sent to an HTTP proxy."""

import base64

import pytest

from helpers import sdk_for
from support import RecordingServer, TlsH2Server
from trelvane_sdk._core import ApiError, HttpError

# (server class, its keyword arguments)
TRANSPORTS = {
    "http1": (RecordingServer, {}),
    "tls-http1": (TlsH2Server, {"http2": False}),
    "h2": (TlsH2Server, {}),
}
CALLS = {
    "record": (lambda s: s.admin.list_chains(), "/v0/chains"),
    "dropping-unit": (lambda s: s.kvstore.delete_set("k"), "/kv/rest/v1/sets/k"),
}

# Key length -> what happens per transport: "whole" (the key arrives unchanged and the call succeeds), "builder" (the
# call fails before any connection is made).
KEYS = {
    60_000: {"http1": "whole", "tls-http1": "whole", "h2": "whole"},
    307_199: {"http1": "whole", "tls-http1": "whole", "h2": "whole"},
    307_200: {"http1": "builder", "tls-http1": "builder", "h2": "builder"},
    1_000_000: {"http1": "builder", "tls-http1": "builder", "h2": "builder"},
}


@pytest.mark.parametrize("call", list(CALLS))
@pytest.mark.parametrize("transport", list(TRANSPORTS))
@pytest.mark.parametrize("size", list(KEYS))
async def test_api_key_goes_whole_or_nothing_is_sent(server_factory, trusted_ca, size, transport, call):
    cls, kwargs = TRANSPORTS[transport]
    s = server_factory(cls, **kwargs)
    s.reply(200, '{"data":[]}')
    op, path = CALLS[call]
    key = "k" * (size - 2) + "\u00e9"  # the last two bytes one character: the length counts bytes
    outcome = KEYS[size][transport]
    sdk = sdk_for(s.url, api_key=key)
    if outcome == "whole":
        await op(sdk)
        [sent] = s.requests
        assert sent.header_values("x-api-key") == [key.encode().decode("latin-1")]
        return
    with pytest.raises(HttpError) as info:
        await op(sdk)
    assert type(info.value) is HttpError
    assert str(info.value) == f"HTTP error: builder error for url ({s.url}{path})"
    assert (s.requests, s.connections) == ([], 0)


# (call, origin-form target): the first three end in a bare "?", which curl would leave out
USERINFO_CALLS = {
    "list_streams": (lambda s: s.streams.list_streams(), "/streams/rest/v1/streams?"),
    "list_webhooks": (lambda s: s.webhooks.list_webhooks(), "/webhooks/rest/v1/webhooks?"),
    "get_sets": (lambda s: s.kvstore.get_sets(), "/kv/rest/v1/sets?"),
    "list_chains": (lambda s: s.admin.list_chains(), "/v0/chains"),
    "get_endpoints": (lambda s: s.admin.get_endpoints(limit=1), "/v0/endpoints?limit=1"),
    "get_stream": (lambda s: s.streams.get_stream("x"), "/streams/rest/v1/streams/x"),
}


@pytest.mark.parametrize("proxied", [False, True], ids=["direct", "http-proxy"])
@pytest.mark.parametrize("call", list(USERINFO_CALLS))
async def test_base_url_credentials_never_reach_the_request_target(server, proxy, monkeypatch, call, proxied):
    if proxied:
        monkeypatch.setenv("HTTP_PROXY", proxy.url)
    server.reply(404, "gone")
    op, target = USERINFO_CALLS[call]
    with pytest.raises(ApiError):
        await op(sdk_for(server.url.replace("http://", "http://user:secret@")))
    [got] = server.requests
    host = server.url.removeprefix("http://")
    # libcurl turns the credentials into Basic authorization for the origin.
    assert (got.target, got.header("Host")) == (target, host)
    assert got.header("Authorization") == "Basic " + base64.b64encode(b"user:secret").decode()
    assert [r.target for r in proxy.requests] == ([server.url + target] if proxied else [])


@pytest.mark.parametrize("proxied", [False, True], ids=["direct", "connect-proxy"])
async def test_base_url_credentials_over_http2_go_to_the_origin_alone(server_factory, trusted_ca, proxy, monkeypatch,
                                                                        proxied):
    """Over HTTP/2 the credentials of a base URL become the origin's Basic authorization (percent-decoded); neither
    the target nor the authority carries them, and a proxy's CONNECT carries only the proxy's own credentials."""
    server = server_factory(TlsH2Server)
    authority = server.url.removeprefix("https://")
    if proxied:
        monkeypatch.setenv("HTTPS_PROXY", proxy.url.replace("http://", "http://p%40x:pw@"))
    server.reply(404, "gone")
    with pytest.raises(ApiError):
        await sdk_for(server.url.replace("https://", "https://us%20er:se%3Acret@")).streams.list_streams()
    [got] = server.requests
    assert (got.version, got.target, got.header(":authority")) == ("HTTP/2", "/streams/rest/v1/streams?", authority)
    assert got.header("authorization") == "Basic " + base64.b64encode(b"us er:se:cret").decode()
    connects = [(r.method, r.target, r.header("Proxy-Authorization"), r.header("Authorization"), r.header("x-api-key"))
                for r in proxy.requests]
    proxy_auth = "Basic " + base64.b64encode(b"p@x:pw").decode()
    assert connects == ([("CONNECT", authority, proxy_auth, None, None)] if proxied else [])
