"""SDK construction, shared state checks and the client properties."""

import pytest

from trelvane_sdk._core import (AdminApiClient, AdminConfig, ConfigError, ConnectionError, HttpConfig,
                                KvStoreApiClient, KvStoreConfig, SdkFullConfig, StreamsApiClient, StreamsConfig,
                                TrelvaneSdk, WebhooksApiClient, WebhooksConfig)


def test_sdk_class_docs_and_properties():
    assert TrelvaneSdk.__text_signature__ == "(config)"
    assert TrelvaneSdk.__doc__ == ""
    assert TrelvaneSdk.from_env.__doc__ == "Creates a new SDK instance using configuration from environment variables."
    for name in ("admin", "streams", "webhooks", "kvstore"):
        assert getattr(TrelvaneSdk, name).__doc__ is None


def test_properties_return_new_client_objects():
    sdk = TrelvaneSdk(config=SdkFullConfig("k"))
    a, b = sdk.admin, sdk.admin
    assert type(a) is AdminApiClient and a is not b
    assert type(sdk.streams) is StreamsApiClient
    assert type(sdk.webhooks) is WebhooksApiClient
    assert type(sdk.kvstore) is KvStoreApiClient
    with pytest.raises(AttributeError):
        sdk.admin = None


@pytest.mark.parametrize("call,message", [
    (lambda: TrelvaneSdk(), "TrelvaneSdk.__new__() missing 1 required positional argument: 'config'"),
    (lambda: TrelvaneSdk({}), "argument 'config': 'dict' object cannot be cast as 'SdkFullConfig'"),
    (lambda: TrelvaneSdk(SdkFullConfig("k"), 1), "TrelvaneSdk.__new__() takes 1 positional arguments but 2 were given"),
])
def test_constructor_type_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_from_env_takes_no_arguments():
    with pytest.raises(TypeError):
        TrelvaneSdk.from_env(1)


@pytest.mark.parametrize("config,message", [
    (SdkFullConfig("k", http=HttpConfig(timeout_secs=-1)), "Configuration error: timeout_secs must be non-negative"),
    (SdkFullConfig("k", http=HttpConfig(timeout_secs=-1), admin=AdminConfig("nope")),
     "Configuration error: timeout_secs must be non-negative"),
    (SdkFullConfig("a\nb"), "Configuration error: failed to parse header value"),
    (SdkFullConfig("a\rb"), "Configuration error: failed to parse header value"),
    (SdkFullConfig("a\x00b"), "Configuration error: failed to parse header value"),
    (SdkFullConfig("a\x7fb"), "Configuration error: failed to parse header value"),
    (SdkFullConfig("k", admin=AdminConfig("nope")), "Invalid URL: relative URL without a base"),
    (SdkFullConfig("k", admin=AdminConfig("")), "Invalid URL: relative URL without a base"),
    (SdkFullConfig("k", streams=StreamsConfig("http://")), "Invalid URL: empty host"),
    (SdkFullConfig("k", webhooks=WebhooksConfig("http://h:99999/")), "Invalid URL: invalid port number"),
    (SdkFullConfig("k", kvstore=KvStoreConfig("nope")), "Configuration error: relative URL without a base"),
])
def test_construction_failures(config, message):
    with pytest.raises(ConfigError) as info:
        TrelvaneSdk(config)
    assert str(info.value) == message
    assert type(info.value) is ConfigError


@pytest.mark.parametrize("url", [
    "https://xn--a.com/", "https://xn--/", "https://xn--zz.com/", "https://XN--A.com/", "https://ok.xn--a/",
    "https://xn--a-ecp.ru/", "https://ok.%78n--a/", "https://10.0.0.xn--a/", "https://ex\u200dample.com/",
])
@pytest.mark.parametrize("config,message", [
    (lambda url: SdkFullConfig("k", admin=AdminConfig(url)), "Invalid URL: {}"),
    (lambda url: SdkFullConfig("k", streams=StreamsConfig(url)), "Invalid URL: {}"),
    (lambda url: SdkFullConfig("k", webhooks=WebhooksConfig(url)), "Invalid URL: {}"),
    (lambda url: SdkFullConfig("k", kvstore=KvStoreConfig(url)), "Configuration error: {}"),
], ids=["admin", "streams", "webhooks", "kvstore"])
def test_invalid_international_hosts_fail_construction(config, message, url):
    with pytest.raises(ConfigError) as info:
        TrelvaneSdk(config(url))
    assert str(info.value) == message.format("invalid international domain name")


@pytest.mark.parametrize("host,sent", [
    ("xn--bcher-kva.de", "xn--bcher-kva.de"),
    ("XN--BCHER-KVA.De", "xn--bcher-kva.de"),
    ("b\u00fccher.de", "xn--bcher-kva.de"),
    ("xn--ls8h.la", "xn--ls8h.la"),
])
async def test_valid_a_labels_are_requested_as_such(proxy, monkeypatch, host, sent):
    # The proxy refuses every tunnel, so the CONNECT shows the host without it being looked up.
    monkeypatch.setenv("HTTPS_PROXY", proxy.url)
    proxy.answer_connect(403)
    sdk = TrelvaneSdk(SdkFullConfig("k", admin=AdminConfig(f"https://{host}/v0"),
                                    kvstore=KvStoreConfig(f"https://{host}/kv")))
    for call, path in ((sdk.admin.list_chains, "/v0/chains"), (lambda: sdk.kvstore.get_set("k"), "/kv/sets/k")):
        with pytest.raises(ConnectionError) as info:
            await call()
        assert str(info.value) == f"HTTP error: error sending request for url (https://{sent}{path})"
    assert [(r.method, r.target) for r in proxy.requests] == [("CONNECT", f"{sent}:443")] * 2


@pytest.mark.parametrize("key", ["", "tab\there", "caf\u00e9", "printable !~"])
def test_accepted_api_keys(key):
    TrelvaneSdk(SdkFullConfig(key))


def test_config_changes_after_construction_do_not_matter():
    cfg = SdkFullConfig("k", http=HttpConfig(timeout_secs=0))
    sdk = TrelvaneSdk(cfg)
    cfg.http = HttpConfig(timeout_secs=-1)
    assert sdk.admin is not None


@pytest.mark.parametrize("env,message", [
    ({}, 'Configuration error: missing configuration field "api_key"'),
    ({"TRV_SDK__HTTP__TIMEOUT_SECS": "abc", "TRV_SDK__API_KEY": "k"},
     'Configuration error: invalid type: string "abc", expected an integer for key `http.timeout_secs` in the '
     'environment'),
    ({"TRV_SDK__API_KEY": "k", "TRV_SDK__HTTP__TIMEOUT_SECS": "-5"},
     "Configuration error: timeout_secs must be non-negative"),
    ({"TRV_SDK__API_KEY": "k", "TRV_SDK__ADMIN__BASE_URL": ""}, "Invalid URL: relative URL without a base"),
    # Digits beyond the 64-bit range stay text: no integer for an integer member, whatever the sign.
    ({"TRV_SDK__API_KEY": "k", "TRV_SDK__HTTP__TIMEOUT_SECS": "99999999999999999999"},
     'Configuration error: invalid type: string "99999999999999999999", expected an integer for key '
     '`http.timeout_secs` in the environment'),
    ({"TRV_SDK__API_KEY": "k", "TRV_SDK__HTTP__TIMEOUT_SECS": "-99999999999999999999"},
     'Configuration error: invalid type: string "-99999999999999999999", expected an integer for key '
     '`http.timeout_secs` in the environment'),
])
def test_from_env_failures(monkeypatch, env, message):
    _clear_env(monkeypatch)
    for k, v in env.items():
        monkeypatch.setenv(k, v)
    with pytest.raises(ConfigError) as info:
        TrelvaneSdk.from_env()
    assert str(info.value) == message


def _clear_env(monkeypatch):
    import os
    for name in list(os.environ):
        if name.lower().startswith("trv_sdk"):
            monkeypatch.delenv(name)


@pytest.mark.parametrize("value,sent", [
    ("9223372036854775807", "9223372036854775807"),  # fits 64 bits: an integer, written back alike
    ("9223372036854775808", "9223372036854775808"),
    ("-9223372036854775809", "-9223372036854775809"),
    ("+18446744073709551616", "+18446744073709551616"),
    ("00123", "123"),
    ("1e5", "100000"),
])
async def test_from_env_api_key_as_sent(server, monkeypatch, value, sent):
    _clear_env(monkeypatch)
    monkeypatch.setenv("TRV_SDK__API_KEY", value)
    monkeypatch.setenv("TRV_SDK__ADMIN__BASE_URL", server.url + "/v0/")
    server.reply(200, '{"data":[]}')
    await TrelvaneSdk.from_env().admin.list_chains()
    assert server.requests[0].header("x-api-key") == sent


def test_from_env_reads_case_insensitively(monkeypatch):
    monkeypatch.setenv("trv_sdk__Api_Key", "k")
    monkeypatch.setenv("TRV_SDK__HTTP__UNKNOWN", "x")
    assert isinstance(TrelvaneSdk.from_env(), TrelvaneSdk)
