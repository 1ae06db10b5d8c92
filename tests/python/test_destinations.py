"""Stream destinations from Python: the attribute classes, their wrapper classes, and how wrappers convert."""

import numpy as np
import pytest

from trelvane_sdk import _core
from trelvane_sdk._core import (AzureAttributes, ClickhouseAttributes, KafkaAttributes, MongoAttributes,
                                MysqlAttributes, PostgresAttributes, RedisAttributes, S3Attributes,
                                SnowflakeAttributes, StreamAzureDestination, StreamClickhouseDestination,
                                StreamKafkaDestination, StreamMongoDestination, StreamMysqlDestination,
                                StreamPostgresDestination, StreamRedisDestination, StreamS3Destination,
                                StreamSnowflakeDestination, StreamWebhookDestination, WebhookAttributes)

from helpers import plain, rec

# ==== Classes as Python shows them ====

ATTRIBUTE_CLASSES = [
    (WebhookAttributes, "(url, max_retry, retry_interval_sec, post_timeout_sec, compression, security_token=None)",
     "Configuration for delivering stream batches to an HTTP webhook endpoint."),
    (S3Attributes, "(endpoint, access_key, secret_key, bucket, object_prefix, compression, file_type, max_retry, "
                   "retry_interval_sec, use_ssl=None)",
     "Configuration for delivering stream batches to an S3-compatible object store."),
    (AzureAttributes, "(storage_account, sas_token, container, compression, file_type, max_retry, "
                      "retry_interval_sec, blob_prefix=None)",
     "Configuration for delivering stream batches to Azure Blob Storage."),
    (PostgresAttributes, "(host, port, database, username, password, table_name, sslmode, max_retry, "
                         "retry_interval_sec)",
     "Configuration for delivering stream batches to a PostgreSQL database."),
    (MysqlAttributes, "(host, port, database, username, password, table_name, max_retry, retry_interval_sec)",
     "Configuration for delivering stream batches to a MySQL database."),
    (MongoAttributes, "(host, database, username, password, collection_name, max_retry, retry_interval_sec)",
     "Configuration for delivering stream batches to a MongoDB database."),
    (ClickhouseAttributes, "(hosts, database, username, password, table_name, default_table_engine_opts, "
                           "default_granularity, default_compression, default_index_type, max_retry, "
                           "retry_interval_sec, disable_datetime_precision=None, dont_support_rename_column=None, "
                           "dont_support_empty_default_value=None, skip_initialize_with_version=None)",
     "Configuration for delivering stream batches to a ClickHouse cluster."),
    (SnowflakeAttributes, "(account, host, port, protocol, database, schema, warehouse, username, password, "
                          "max_retry, retry_interval_sec, table_name=None)",
     "Configuration for delivering stream batches to a Snowflake data warehouse."),
    (KafkaAttributes, "(bootstrap_servers, topic_name, compression_type, batch_size, linger_ms, max_request_size, "
                      "timeout_sec, max_retry, retry_interval_sec, username=None, password=None, protocol=None, "
                      "mechanisms=None)",
     "Configuration for delivering stream batches to a Kafka topic."),
    (RedisAttributes, "(host, port, database, username, password, key_name, max_retry, retry_interval_sec, "
                      "tls=None)",
     "Configuration for delivering stream batches to a Redis instance."),
]


def props(cls):
    return [k for k, v in vars(cls).items() if isinstance(v, type(WebhookAttributes.url))]


@pytest.mark.parametrize("cls,sig,doc", ATTRIBUTE_CLASSES, ids=lambda v: getattr(v, "__name__", ""))
def test_attribute_class_signature_doc_and_properties(cls, sig, doc):
    assert (cls.__text_signature__, cls.__doc__, cls.__module__) == (sig, doc, "builtins")
    names = props(cls)
    if cls is not WebhookAttributes:
        assert names == [p.split("=")[0] for p in sig[1:-1].split(", ")]
    assert all(getattr(cls, n).__doc__ for n in names)


def test_webhook_properties_follow_the_wire_order_not_the_constructor():
    assert props(WebhookAttributes) == ["url", "max_retry", "retry_interval_sec", "post_timeout_sec",
                                        "security_token", "compression"]
    assert WebhookAttributes.compression.__doc__ == "Compression applied to the payload (e.g. `none`, `gzip`)."
    assert S3Attributes.endpoint.__doc__.startswith("S3 service endpoint (e.g. `")


# ==== Constructors and setters ====

CH_REQUIRED = dict(hosts="a , b", database="d", username="u", password="p", table_name="t",
                   default_table_engine_opts="o", default_granularity=8192, default_compression="lz4",
                   default_index_type="minmax", max_retry=0, retry_interval_sec=-1)
SWITCHES = ["disable_datetime_precision", "dont_support_rename_column", "dont_support_empty_default_value",
            "skip_initialize_with_version"]


def test_clickhouse_positional_keyword_and_switch_states():
    a = ClickhouseAttributes(*CH_REQUIRED.values())
    assert plain(a) == rec("ClickhouseAttributes", **CH_REQUIRED, **dict.fromkeys(SWITCHES))
    b = ClickhouseAttributes(**CH_REQUIRED, dont_support_rename_column=False,
                             skip_initialize_with_version=np.bool_(True))
    assert [getattr(b, s) for s in SWITCHES] == [None, False, None, True]
    b.dont_support_rename_column = None
    b.disable_datetime_precision = True
    assert [getattr(b, s) for s in SWITCHES] == [True, None, None, True]


def test_webhook_constructor_takes_compression_before_token():
    w = WebhookAttributes("https://h/", 0, 1, -5, "gzip", "tok")
    assert (w.compression, w.security_token, w.post_timeout_sec) == ("gzip", "tok", -5)
    w = WebhookAttributes(url="u", max_retry=1, retry_interval_sec=2, post_timeout_sec=3, compression="")
    assert (w.compression, w.security_token) == ("", None)
    # Arguments are converted in parameter order: compression is looked at before the token.
    with pytest.raises(TypeError, match=r"^argument 'compression': 'int' object cannot be cast as 'str'$"):
        WebhookAttributes("u", 1, 2, 3, security_token=6, compression=5)


@pytest.mark.parametrize("call,exc,message", [
    (lambda: WebhookAttributes("u", 1, 2, 3), TypeError,
     "WebhookAttributes.__new__() missing 1 required positional argument: 'compression'"),
    (lambda: WebhookAttributes("u", 1, 2, 3, "c", "t", 7), TypeError,
     "WebhookAttributes.__new__() takes from 5 to 6 positional arguments but 7 were given"),
    (lambda: WebhookAttributes("u", 1, 2, 3, "c", headers={}), TypeError,
     "WebhookAttributes.__new__() got an unexpected keyword argument 'headers'"),
    (lambda: PostgresAttributes(1, "5432", "d", "u", "p", "t", "s", 1, 1), TypeError,
     "argument 'host': 'int' object cannot be cast as 'str'"),
    (lambda: PostgresAttributes("h", 1, "d", "u", "p", "t", "s", 1), TypeError,
     "PostgresAttributes.__new__() missing 1 required positional argument: 'retry_interval_sec'"),
    (lambda: S3Attributes("e", "a", "s", "b", "p", "c", ".json", 1, 2, use_ssl=1), TypeError,
     "argument 'use_ssl': 'int' object cannot be cast as 'bool'"),
    (lambda: S3Attributes("e", "a", "s", None, "p", "c", ".json", 1, 2), TypeError,
     "argument 'bucket': 'NoneType' object cannot be cast as 'str'"),
    (lambda: S3Attributes("e", "a", "s", "b", "p", "c", ".json", 2**31, 2), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda: RedisAttributes("h", 6379, "0", "u", "p", "k", 1, 1), TypeError,
     "argument 'database': 'str' object cannot be interpreted as an integer"),
], ids=["missing", "too_many", "unknown_keyword", "first_bad_wins", "one_short", "bool_from_int",
        "none_for_required", "overflow", "int_from_str"])
def test_constructor_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("name,value,exc,message", [
    ("dont_support_rename_column", 1, TypeError,
     "argument 'dont_support_rename_column': 'int' object cannot be cast as 'bool'"),
    ("hosts", None, TypeError, "argument 'hosts': 'NoneType' object cannot be cast as 'str'"),
    ("default_granularity", 2**31, OverflowError, "out of range integral type conversion attempted"),
    ("default_granularity", "8192", TypeError, None),
    ("max_retry", 1.5, TypeError, None),
])
def test_failed_setter_keeps_the_old_value(name, value, exc, message):
    a = ClickhouseAttributes(**CH_REQUIRED, dont_support_rename_column=True)
    before = plain(a)
    with pytest.raises(exc) as info:
        setattr(a, name, value)
    if message is not None:
        assert str(info.value) == message
    else:
        assert str(info.value).startswith(f"argument '{name}': ")
    assert plain(a) == before


def test_setters_store_values_and_deleting_is_refused():
    k = KafkaAttributes("k1:9092,k2:9092", "t", "gzip", 100, 5, 1048576, 30, 1, 2)
    k.password, k.mechanisms, k.batch_size = "", "PLAIN", -2147483648
    assert (k.username, k.password, k.mechanisms, k.batch_size) == (None, "", "PLAIN", -2147483648)
    k.password = None
    assert k.password is None
    for name in props(KafkaAttributes):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(k, name)
    with pytest.raises(AttributeError):
        k.other = 1


# ==== Wrappers ====

INT_PARAMS = {"port", "max_retry", "retry_interval_sec", "post_timeout_sec", "default_granularity", "batch_size",
              "linger_ms", "max_request_size", "timeout_sec"}


def sample(cls):
    """An instance of attribute class `cls` with placeholder values for its required parameters."""
    ints = INT_PARAMS | ({"database"} if cls.__name__ == "RedisAttributes" else set())
    required = [p for p in cls.__text_signature__[1:-1].split(", ") if "=" not in p]
    return cls(**{p: (7 if p in ints else f"{p}-value") for p in required})


WRAPPERS = [
    (StreamWebhookDestination, WebhookAttributes), (StreamS3Destination, S3Attributes),
    (StreamAzureDestination, AzureAttributes), (StreamPostgresDestination, PostgresAttributes),
    (StreamMysqlDestination, MysqlAttributes), (StreamMongoDestination, MongoAttributes),
    (StreamClickhouseDestination, ClickhouseAttributes), (StreamSnowflakeDestination, SnowflakeAttributes),
    (StreamKafkaDestination, KafkaAttributes), (StreamRedisDestination, RedisAttributes),
]


@pytest.mark.parametrize("wrapper,cls", WRAPPERS, ids=lambda v: v.__name__)
def test_wrapper_class_and_round_trip(wrapper, cls):
    assert (wrapper.__text_signature__, wrapper.__doc__) == ("(attrs)", "")
    assert props(wrapper) == ["attributes"] and not wrapper.attributes.__doc__
    attrs = sample(cls)
    by_position, by_keyword = wrapper(attrs), wrapper(attrs=attrs)
    got = by_position.attributes
    assert type(got) is cls and got is not attrs
    assert plain(got) == plain(by_keyword.attributes) == plain(attrs)


def test_wrapper_copies_in_and_out():
    attrs = WebhookAttributes("https://old/", 1, 2, 3, "gzip", "tok")
    w = StreamWebhookDestination(attrs)
    attrs.url = "https://new/"
    first, second = w.attributes, w.attributes
    assert first is not second
    first.url = "https://changed/"
    first.security_token = None
    assert (w.attributes.url, w.attributes.security_token, second.url) == ("https://old/", "tok", "https://old/")
    assert attrs.url == "https://new/"


@pytest.mark.parametrize("call,message", [
    (lambda: StreamWebhookDestination(sample(S3Attributes)),
     "argument 'attrs': 'S3Attributes' object cannot be cast as 'WebhookAttributes'"),
    (lambda: StreamS3Destination(StreamS3Destination(sample(S3Attributes))),
     "argument 'attrs': 'StreamS3Destination' object cannot be cast as 'S3Attributes'"),
    (lambda: StreamRedisDestination(None), "argument 'attrs': 'NoneType' object cannot be cast as 'RedisAttributes'"),
    (lambda: StreamRedisDestination(), "StreamRedisDestination.__new__() missing 1 required positional argument: "
                                       "'attrs'"),
    (lambda: StreamRedisDestination(sample(RedisAttributes), 1),
     "StreamRedisDestination.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: StreamRedisDestination(attributes=sample(RedisAttributes)),
     "StreamRedisDestination.__new__() got an unexpected keyword argument 'attributes'"),
], ids=["other_record", "wrapper_for_record", "none", "missing", "two", "keyword"])
def test_wrapper_constructor_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_wrapper_attributes_is_read_only_and_classes_are_final():
    w = StreamMongoDestination(sample(MongoAttributes))
    for action in (lambda: setattr(w, "attributes", sample(MongoAttributes)), lambda: delattr(w, "attributes")):
        with pytest.raises(AttributeError, match="not writable"):
            action()
    for cls in (StreamMongoDestination, MongoAttributes):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert not hasattr(w, "__dict__")
    assert "StreamMongoDestination" in _core.__all__


# ==== Conversions the stream operations use ====
# The SDK module reaches these only inside the stream operations; the test-only `_destination_probe` module
# (built with the C++ tests from the same Python layer) exposes them, each value crossing as the JSON of a small
# carrier record. Its classes are its own, built like the SDK module's.

KINDS = ["webhook", "s3", "azure", "postgres", "mysql", "mongo", "clickhouse", "snowflake", "kafka", "redis"]
WRAPPER_NAMES = [w.__name__ for w, _ in WRAPPERS]
NOT_A_DESTINATION = "destination_attributes must be one of " + ", ".join(WRAPPER_NAMES) + " \u2014 got {}"


@pytest.fixture
def probe():
    return pytest.importorskip("_destination_probe", reason="the conversion probe is built with the C++ tests")


def probe_wrapper(probe, index):
    wrapper, cls = WRAPPERS[index]
    return getattr(probe, wrapper.__name__)(sample(getattr(probe, cls.__name__)))


@pytest.mark.parametrize("index,word", list(enumerate(KINDS)), ids=KINDS)
def test_each_wrapper_gives_its_kind_and_comes_back_as_itself(probe, index, word):
    w = probe_wrapper(probe, index)
    text = probe.extract(w)
    assert text.startswith('{"destination":"%s","destination_attributes":{' % word)
    back, extra = probe.to_py(text)
    assert type(back) is type(w) and back is not w and extra is None
    assert plain(back.attributes) == plain(w.attributes)


def test_extract_copies_and_leaves_its_inputs_usable(probe):
    attrs = probe.KafkaAttributes("k1:9092", "topic", "gzip", 1, 2, 3, 4, 5, 6, protocol="SASL_SSL")
    w = probe.StreamKafkaDestination(attrs)
    first = probe.extract(w)
    attrs.topic_name = "changed"
    assert probe.extract(w) == first
    assert '"topic_name":"topic"' in first and '"protocol":"SASL_SSL"' in first and '"username"' not in first
    assert w.attributes.topic_name == "topic" and attrs.topic_name == "changed"


class NamelessMeta(type):
    @property
    def __name__(cls):
        raise RuntimeError("no name")


class Nameless(metaclass=NamelessMeta):
    pass


@pytest.mark.parametrize("make,type_name", [
    (lambda p: None, "NoneType"),
    (lambda p: sample(p.RedisAttributes), "RedisAttributes"),
    (lambda p: [probe_wrapper(p, 0)], "list"),
    (lambda p: {"destination": "webhook"}, "dict"),
    (lambda p: Nameless(), "<unknown>"),
], ids=["none", "bare_record", "list", "dict", "unreadable_name"])
def test_extract_refuses_anything_but_a_wrapper(probe, make, type_name):
    with pytest.raises(TypeError) as info:
        probe.extract(make(probe))
    assert str(info.value) == NOT_A_DESTINATION.format(type_name)
    assert info.type is TypeError and info.value.__cause__ is None


@pytest.mark.parametrize("make,kinds", [
    (lambda w: None, None),
    (lambda w: [], []),
    (lambda w: (), []),
    (lambda w: (x for x in [w[9], w[0]]), ["redis", "webhook"]),
    (lambda w: [w[2], w[2]], ["azure", "azure"]),
    (lambda w: {w[3]}, ["postgres"]),
    (lambda w: {w[4]: 1}, ["mysql"]),
], ids=["none", "empty_list", "empty_tuple", "generator", "list", "set", "dict_keys"])
def test_extra_destinations_from_any_iterable(probe, make, kinds):
    wrappers = [probe_wrapper(probe, i) for i in range(10)]
    text = probe.extract_extra(make(wrappers))
    if kinds is None:
        assert text == "{}"
        return
    _, extra = probe.to_py(text)
    assert [KINDS[WRAPPER_NAMES.index(type(x).__name__)] for x in extra] == kinds
    assert probe.extract_extra() == "{}"


def test_extra_destinations_stop_at_the_first_failure(probe):
    w = probe_wrapper(probe, 5)
    pulled = []

    def elements(items):
        for item in items:
            pulled.append(item)
            if isinstance(item, Exception):
                raise item
            yield item

    with pytest.raises(TypeError) as info:
        probe.extract_extra(elements([w, 7, w]))
    assert str(info.value) == NOT_A_DESTINATION.format("int")
    assert pulled == [w, 7]
    boom = KeyError("from the iterator")
    with pytest.raises(KeyError) as info:
        probe.extract_extra(elements([w, boom, w]))
    assert info.value is boom
    with pytest.raises(TypeError) as info:
        probe.extract_extra("abc")
    assert str(info.value) == NOT_A_DESTINATION.format("str")
    with pytest.raises(TypeError, match="^'int' object is not iterable$"):
        probe.extract_extra(7)


def test_destinations_back_to_python_are_new_wrappers(probe):
    mongo = ('{"host":"h","database":"d","username":"u","password":"p","collection_name":"c","max_retry":1,'
             '"retry_interval_sec":2}')
    text = ('{"destination":"mongo","destination_attributes":%s,"extra_destinations":[["mongo",%s],'
            '{"destination_attributes":%s,"destination":"mongo"}]}') % (mongo, mongo, mongo)
    one, extra = probe.to_py(text)
    assert [type(x) for x in [one, *extra]] == [probe.StreamMongoDestination] * 3
    assert len({id(x) for x in [one, *extra]}) == 3
    assert one.attributes is not one.attributes
    assert plain(extra[1].attributes) == rec("MongoAttributes", host="h", database="d", username="u", password="p",
                                             collection_name="c", max_retry=1, retry_interval_sec=2)
