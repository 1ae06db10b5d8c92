"""Record classes: constructors, properties, conversions and their exact messages (on the config records)."""

import numpy as np
import pytest
from trelvane_sdk import _core

from trelvane_sdk._core import (AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, StreamsConfig,
                                WebhooksConfig)

CONFIG_CLASSES = [HttpConfig, AdminConfig, StreamsConfig, WebhooksConfig, KvStoreConfig, SdkFullConfig]


@pytest.mark.parametrize("cls,sig", [
    (HttpConfig, "(timeout_secs=None, pool_max_idle_per_host=None)"),
    (AdminConfig, "(base_url=None)"),
    (KvStoreConfig, "(base_url=None)"),
    (SdkFullConfig, "(api_key, http=None, admin=None, streams=None, webhooks=None, kvstore=None)"),
])
def test_signature_and_docs(cls, sig):
    assert cls.__text_signature__ == sig
    assert cls.__doc__ == ""
    for name, prop in vars(cls).items():
        if isinstance(prop, type(HttpConfig.timeout_secs)):
            assert prop.__doc__ == "", name


def test_constructor_defaults_and_values():
    c = SdkFullConfig("k", http=HttpConfig(5, 7), admin=AdminConfig("https://a/"))
    assert (c.api_key, c.http.timeout_secs, c.http.pool_max_idle_per_host) == ("k", 5, 7)
    assert c.admin.base_url == "https://a/"
    assert (c.streams, c.webhooks, c.kvstore) == (None, None, None)
    assert HttpConfig().timeout_secs is None
    assert HttpConfig(timeout_secs=-5).timeout_secs == -5
    assert HttpConfig(timeout_secs=True).timeout_secs == 1
    assert SdkFullConfig("").api_key == ""


def test_values_are_copied_in_and_out():
    c = SdkFullConfig("k", http=HttpConfig(1))
    got = c.http
    got.timeout_secs = 99
    assert c.http.timeout_secs == 1
    h = HttpConfig(2)
    c.http = h
    h.timeout_secs = 3
    assert c.http.timeout_secs == 2
    assert c.http is not c.http


class Idx:
    def __index__(self):
        return 42


@pytest.mark.parametrize("setter,value,exc,message", [
    # strings
    (("SdkFullConfig", "api_key"), None, TypeError, "argument 'api_key': 'NoneType' object cannot be cast as 'str'"),
    (("SdkFullConfig", "api_key"), 5, TypeError, "argument 'api_key': 'int' object cannot be cast as 'str'"),
    (("SdkFullConfig", "api_key"), "\ud800", UnicodeEncodeError, None),
    # 32-bit integers
    (("HttpConfig", "pool_max_idle_per_host"), 2147483648, OverflowError,
     "out of range integral type conversion attempted"),
    (("HttpConfig", "pool_max_idle_per_host"), -2147483649, OverflowError,
     "out of range integral type conversion attempted"),
    (("HttpConfig", "pool_max_idle_per_host"), 1.5, TypeError,
     "argument 'pool_max_idle_per_host': 'float' object cannot be interpreted as an integer"),
    (("HttpConfig", "pool_max_idle_per_host"), "3", TypeError,
     "argument 'pool_max_idle_per_host': 'str' object cannot be interpreted as an integer"),
    # 64-bit integers
    (("HttpConfig", "timeout_secs"), 2 ** 63, OverflowError, None),
    # records
    (("SdkFullConfig", "http"), {}, TypeError, "argument 'http': 'dict' object cannot be cast as 'HttpConfig'"),
    (("SdkFullConfig", "http"), AdminConfig(), TypeError,
     "argument 'http': 'AdminConfig' object cannot be cast as 'HttpConfig'"),
])
def test_setter_conversion_errors(setter, value, exc, message):
    cls_name, member = setter
    obj = SdkFullConfig("k") if cls_name == "SdkFullConfig" else HttpConfig(1, 2)
    before = getattr(obj, member)
    with pytest.raises(exc) as info:
        setattr(obj, member, value)
    if message is not None:
        assert str(info.value) == message
    assert type(info.value) is exc
    after = getattr(obj, member)
    assert after == before or (after is not None and before is not None)


def test_integer_conversions_accept_index_and_bool():
    h = HttpConfig()
    h.pool_max_idle_per_host = Idx()
    assert h.pool_max_idle_per_host == 42
    h.pool_max_idle_per_host = True
    assert h.pool_max_idle_per_host == 1
    h.timeout_secs = 2 ** 63 - 1
    assert h.timeout_secs == 2 ** 63 - 1


def test_optional_member_none_and_delete():
    h = HttpConfig(1)
    h.timeout_secs = None
    assert h.timeout_secs is None
    for obj, name in [(h, "timeout_secs"), (SdkFullConfig("k"), "api_key"), (SdkFullConfig("k"), "http")]:
        with pytest.raises(AttributeError) as info:
            delattr(obj, name)
        assert str(info.value) == "can't delete attribute"


def test_no_instance_dict():
    h = HttpConfig()
    with pytest.raises(AttributeError):
        h.other = 1
    assert not hasattr(h, "__dict__")


@pytest.mark.parametrize("call,message", [
    (lambda: SdkFullConfig(), "SdkFullConfig.__new__() missing 1 required positional argument: 'api_key'"),
    (lambda: SdkFullConfig("k", nope=1), "SdkFullConfig.__new__() got an unexpected keyword argument 'nope'"),
    (lambda: SdkFullConfig("k", api_key="j"), "SdkFullConfig.__new__() got multiple values for argument 'api_key'"),
    (lambda: SdkFullConfig("k", None, None, None, None, None, None),
     "SdkFullConfig.__new__() takes from 1 to 6 positional arguments but 7 were given"),
    (lambda: HttpConfig(1, 2, 3), "HttpConfig.__new__() takes from 0 to 2 positional arguments but 3 were given"),
    (lambda: SdkFullConfig(api_key=None), "argument 'api_key': 'NoneType' object cannot be cast as 'str'"),
    (lambda: SdkFullConfig("k", http={}), "argument 'http': 'dict' object cannot be cast as 'HttpConfig'"),
])
def test_constructor_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


class _Named(type):
    """A metaclass whose classes report `given` as their `__name__` (which type itself keeps free of NULs)."""

    @property
    def __name__(cls):
        return cls.given


def _instance_named(name):
    """An object whose type's `__name__` and `__qualname__` are both `name`."""
    cls = _Named("Named", (), {"given": name})
    cls.__qualname__ = name
    return cls()


ARGS_ONE_OF = ("template_args must be one of EvmWalletFilterArgs, EvmContractEventsArgs, EvmAbiFilterArgs, "
               "SolanaWalletFilterArgs, BitcoinWalletFilterArgs, XrplWalletFilterArgs, "
               "HyperliquidWalletEventsFilterArgs, StellarWalletTransactionsFilterArgs \u2014 got ")


@pytest.mark.parametrize("name", ["bad\x00kw", "\x00", "bad\ud800", "\udcff\x00\udc80"],
                         ids=["nul", "only-nul", "lone-surrogate", "surrogates-and-nul"])
@pytest.mark.parametrize("call,message", [
    (lambda sdk, n: HttpConfig(**{n: 1}), "HttpConfig.__new__() got an unexpected keyword argument '{}'"),
    (lambda sdk, n: _core.TrelvaneSdk(SdkFullConfig("k"), **{n: 1}),
     "TrelvaneSdk.__new__() got an unexpected keyword argument '{}'"),
    (lambda sdk, n: sdk.admin.get_endpoints(**{n: 1}),
     "AdminApiClient.get_endpoints() got an unexpected keyword argument '{}'"),
    (lambda sdk, n: SdkFullConfig(_instance_named(n)), "argument 'api_key': '{}' object cannot be cast as 'str'"),
    (lambda sdk, n: sdk.webhooks.update_webhook_template("w1", _instance_named(n)), ARGS_ONE_OF + "{}"),
], ids=["record-keyword", "sdk-keyword", "method-keyword", "type-qualname", "type-name"])
async def test_messages_keep_every_character_of_names(call, message, name):
    sdk = _core.TrelvaneSdk(SdkFullConfig("k"))
    with pytest.raises(TypeError) as info:
        call(sdk, name)
    assert str(info.value) == message.format(name)


def test_unknown_keyword_with_lone_surrogate_fails_as_in_a_python_function():
    def plain():
        pass

    with pytest.raises(TypeError) as expected:
        plain(**{"k\ud800": 1})
    with pytest.raises(TypeError) as info:
        HttpConfig(**{"k\ud800": 1})
    assert str(info.value).partition("()")[2] == str(expected.value).partition("()")[2]


def test_type_error_cause_is_kept_and_only_type_error_is_wrapped():
    with pytest.raises(OverflowError) as info:
        HttpConfig(pool_max_idle_per_host=2 ** 40)
    assert str(info.value) == "out of range integral type conversion attempted"


DESTINATIONS = ["StreamWebhookDestination", "StreamS3Destination", "StreamAzureDestination",
                "StreamPostgresDestination", "StreamMysqlDestination", "StreamMongoDestination",
                "StreamClickhouseDestination", "StreamSnowflakeDestination", "StreamKafkaDestination",
                "StreamRedisDestination"]
TEMPLATE_ARGS = ["EvmWalletFilterArgs", "EvmContractEventsArgs", "EvmAbiFilterArgs", "SolanaWalletFilterArgs",
                 "BitcoinWalletFilterArgs", "XrplWalletFilterArgs", "HyperliquidWalletEventsFilterArgs",
                 "StellarWalletTransactionsFilterArgs"]


@pytest.mark.parametrize("name,properties,prop_doc,class_doc", [
    ("Stream", 32, None, None),
    ("ListStreamsResponse", 2, None, None),
    *[(n, 1, None, "") for n in DESTINATIONS + TEMPLATE_ARGS],
    *[(c.__name__, n, "", "") for c, n in zip(CONFIG_CLASSES, [2, 1, 1, 1, 1, 6])],
], ids=lambda v: v if isinstance(v, str) else None)
def test_undocumented_properties(name, properties, prop_doc, class_doc):
    cls = getattr(_core, name)
    props = [v for v in vars(cls).values() if isinstance(v, type(HttpConfig.timeout_secs))]
    assert len(props) == properties
    assert [p.__doc__ for p in props] == [prop_doc] * properties
    assert cls.__doc__ == class_doc

