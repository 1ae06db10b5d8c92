"""Stream destinations from Python: the attribute classes, their wrapper classes, and how wrappers convert."""

import json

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


# ==== Destinations through the stream operations ====
# A wrapper argument goes out as the body's destination pair (or one element of "extra_destinations") and a
# destination in a stream reply comes back as its wrapper.

BASE = "/streams/rest/v1/"
STREAM = dict(id="s1", name="n", status="active", created_at="2024-05-01T12:00:00Z",
              updated_at="2024-05-02T08:30:00Z", sequence=7, network="ethereum-mainnet", dataset="block",
              region="usa_east", start_range=100, end_range=-1)
STREAM_JSON = json.dumps(STREAM)

# Every kind once, with its optional members partly set; texts that need escaping, bounds of the integers.
DESTINATIONS = [
    ("webhook", StreamWebhookDestination(WebhookAttributes("https://hook.example/in?a=1&b=\u00e9", 3, 5, -10, "gzip",
                                                           security_token='t"o\\k'))),
    ("s3", StreamS3Destination(S3Attributes("https://s3.example", "ak", "sk", "bkt", "p/", "none", ".json", 0,
                                            2147483647, use_ssl=False))),
    ("azure", StreamAzureDestination(AzureAttributes("acct", "sv=2024&sig=a%2Fb", "c", "gzip", ".parquet", 1, 2,
                                                     blob_prefix=""))),
    ("postgres", StreamPostgresDestination(PostgresAttributes("db.example", 5432, "chain", "u", "p\tw", "blocks",
                                                              "verify-full", 2, 1))),
    ("mysql", StreamMysqlDestination(MysqlAttributes("my.example", 3306, "d", "", "pw", "t", -2147483648, 0))),
    ("mongo", StreamMongoDestination(MongoAttributes("mongodb://m1,m2/?rs=x", "d", "u", "pw", "docs", 4, 8))),
    ("clickhouse", StreamClickhouseDestination(ClickhouseAttributes(**CH_REQUIRED, dont_support_rename_column=False,
                                                                    skip_initialize_with_version=True))),
    ("snowflake", StreamSnowflakeDestination(SnowflakeAttributes("acct", "sf.example", 443, "https", "db", "PUBLIC",
                                                                 "wh", "u", "pw", 1, 1, table_name="T"))),
    ("kafka", StreamKafkaDestination(KafkaAttributes("k1:9092,k2:9092", "blocks", "lz4", 16384, 5, 1048576, 30, 3, 2,
                                                     username="u", protocol="SASL_SSL"))),
    ("redis", StreamRedisDestination(RedisAttributes("r.example", 6379, 15, "u", "pw", "stream:{id}", 1, 2,
                                                     tls=True))),
]
KINDS = [word for word, _ in DESTINATIONS]
DESTS = [d for _, d in DESTINATIONS]
WRAPPER_NAMES = [w.__name__ for w, _ in WRAPPERS]
NOT_A_DESTINATION = "destination_attributes must be one of " + ", ".join(WRAPPER_NAMES) + " \u2014 got {}"


def pairs(text):
    """JSON text read with every object as its list of (name, value) pairs, in the order sent."""
    return json.loads(text, object_pairs_hook=list)


def attribute_pairs(dest):
    """The members the wrapper's attributes must be sent as: every property that is set, in property order."""
    return [(k, v) for k, v in plain(dest.attributes).items() if k != "_" and v is not None]


def element(dest):
    """One element of "extra_destinations" as sent."""
    return [("destination", KINDS[DESTS.index(dest)]), ("destination_attributes", attribute_pairs(dest))]


def create(c, **kw):
    return c.create_stream(**{**dict(name="s", network="eth", dataset="block", region="usa_east", start_range=1,
                                     end_range=2, destination_attributes=DESTS[0], plan="p",
                                     threshold_fetch_buffer=0), **kw})


async def nothing_was_sent(server, clients):
    """The next request is the first one the server sees."""
    server.reply(200, STREAM_JSON)
    await clients.streams.get_stream("next")
    assert [r.target for r in server.wait_for_requests(1)] == [BASE + "streams/next"]


@pytest.mark.parametrize("word,dest", DESTINATIONS, ids=KINDS)
async def test_each_kind_is_sent_as_its_pair_and_read_back_as_its_wrapper(server, clients, word, dest):
    before = plain(dest)
    server.reply(200, STREAM_JSON)
    await clients.streams.update_stream("s1", destination_attributes=dest, extra_destinations=[dest])
    [sent] = server.wait_for_requests(1)
    assert pairs(sent.body) == [("destination", word), ("destination_attributes", attribute_pairs(dest)),
                                ("extra_destinations", [element(dest)])]
    assert plain(dest) == before

    # What was sent comes back in a reply, the extra destination in both of its forms.
    body = sent.json()
    attrs = body["destination_attributes"]
    server.reply(200, json.dumps({**STREAM, "destination": word, "destination_attributes": attrs,
                                  "extra_destinations": [[word, attrs], *body["extra_destinations"]]}))
    s = await clients.streams.get_stream("s1")
    back = [s.destination_attributes, *s.extra_destinations]
    assert [type(x) for x in back] == [type(dest)] * 3
    assert len({id(x) for x in back + [dest]}) == 4
    assert all(plain(x.attributes) == plain(dest.attributes) for x in back)
    copy = back[0].attributes
    assert type(copy) is type(dest.attributes) and copy is not back[0].attributes


@pytest.mark.parametrize("make,indices", [
    (None, None),
    (lambda d: None, None),
    (lambda d: [], []),
    (lambda d: (x for x in ()), []),
    (lambda d: (d[1], d[8]), [1, 8]),
    (lambda d: [d[2], d[2]], [2, 2]),
    (lambda d: (x for x in [d[9], d[0]]), [9, 0]),
    (lambda d: {d[3]}, [3]),
    (lambda d: {d[4]: 1, d[6]: 0}, [4, 6]),
    (lambda d: {d[5]: None}.keys(), [5]),
    (lambda d: map(d.__getitem__, [7]), [7]),
], ids=["omitted", "none", "empty_list", "empty_generator", "tuple", "list_with_repeat", "generator", "set", "dict",
        "dict_keys", "iterator"])
async def test_extra_destinations_from_any_iterable(server, clients, make, indices):
    server.reply(200, STREAM_JSON)
    await create(clients.streams, **({} if make is None else {"extra_destinations": make(DESTS)}))
    [sent] = server.wait_for_requests(1)
    body = dict(pairs(sent.body))
    if indices is None:
        assert "extra_destinations" not in body
    else:
        assert body["extra_destinations"] == [element(DESTS[i]) for i in indices]


class NamelessMeta(type):
    @property
    def __name__(cls):
        raise RuntimeError("no name")


class Nameless(metaclass=NamelessMeta):
    pass


def iteration_error(obj):
    """The message of the TypeError Python raises for iterating `obj`."""
    with pytest.raises(TypeError) as info:
        iter(obj)
    return str(info.value)


@pytest.mark.parametrize("op,args,message", [
    ("create", dict(destination_attributes=[DESTS[0]]), NOT_A_DESTINATION.format("list")),
    ("create", dict(destination_attributes={"destination": "webhook"}), NOT_A_DESTINATION.format("dict")),
    ("update", dict(destination_attributes=StreamWebhookDestination), NOT_A_DESTINATION.format("type")),
    ("update", dict(destination_attributes=Nameless()), NOT_A_DESTINATION.format("<unknown>")),
    ("create", dict(extra_destinations=[DESTS[1], None]), NOT_A_DESTINATION.format("NoneType")),
    ("update", dict(extra_destinations=[[DESTS[1]]]), NOT_A_DESTINATION.format("list")),
    ("update", dict(extra_destinations={"destination": DESTS[1]}), NOT_A_DESTINATION.format("str")),
    ("create", dict(extra_destinations=DESTS[1]), iteration_error(DESTS[1])),
], ids=["list", "dict", "class", "unreadable_type_name", "none_element", "nested_list", "dict_of_names",
        "wrapper_not_in_an_iterable"])
async def test_refused_destination_raises_at_the_call_and_sends_nothing(server, clients, op, args, message):
    streams = clients.streams
    with pytest.raises(TypeError) as info:
        create(streams, **args) if op == "create" else streams.update_stream("s1", **args)
    assert (info.type, str(info.value), info.value.__cause__) == (TypeError, message, None)
    await nothing_was_sent(server, clients)


def pulled_from(items, pulled):
    """Yields `items`, noting each in `pulled`; an exception among them is raised instead."""
    for item in items:
        pulled.append(item)
        if isinstance(item, BaseException):
            raise item
        yield item


@pytest.mark.parametrize("make", [lambda: 7, lambda: KeyError("from the iterator"), lambda: TypeError("own message")],
                         ids=["bad_element", "iterator_raises", "iterator_raises_type_error"])
async def test_extra_destinations_stop_at_the_first_failure(server, clients, make):
    bad, pulled = make(), []
    args = getattr(bad, "args", None)
    with pytest.raises(Exception) as info:
        create(clients.streams, extra_destinations=pulled_from([DESTS[5], bad, DESTS[5]], pulled))
    if args is None:
        assert (info.type, str(info.value)) == (TypeError, NOT_A_DESTINATION.format("int"))
    else:  # the iterator's own exception, unchanged
        assert info.value is bad and bad.args == args and bad.__cause__ is None
    assert pulled == [DESTS[5], bad]
    await nothing_was_sent(server, clients)


async def test_inputs_are_left_unchanged_and_usable(server, clients):
    before = [plain(d) for d in DESTS]
    extras, keyed = list(DESTS), dict.fromkeys(DESTS[:3], "v")
    with pytest.raises(TypeError):
        create(clients.streams, extra_destinations=[DESTS[0], 7])
    for _ in range(2):
        server.reply(200, STREAM_JSON)
        await clients.streams.update_stream("s1", destination_attributes=DESTS[0], extra_destinations=extras)
    server.reply(200, STREAM_JSON)
    await create(clients.streams, destination_attributes=DESTS[1], extra_destinations=keyed)
    first, second, third = server.wait_for_requests(3)
    assert first.body == second.body
    assert dict(pairs(third.body))["extra_destinations"] == [element(d) for d in DESTS[:3]]
    assert len(extras) == 10 and all(a is b for a, b in zip(extras, DESTS))
    assert list(keyed.items()) == [(d, "v") for d in DESTS[:3]]
    assert [plain(d) for d in DESTS] == before


async def test_every_kind_in_a_page_of_streams(server, clients):
    # All ten kinds sent as extra destinations, then read back from a page that holds what was sent.
    server.reply(200, STREAM_JSON)
    await clients.streams.update_stream("s1", extra_destinations=iter(DESTS))
    [sent] = server.wait_for_requests(1)
    extras = sent.json()["extra_destinations"]
    assert [e["destination"] for e in extras] == KINDS
    server.reply(200, json.dumps({"data": [{**STREAM, "extra_destinations": extras},
                                           {**STREAM, "extra_destinations": [[k, e["destination_attributes"]]
                                                                             for k, e in zip(KINDS, extras)]}],
                                  "pageInfo": {"limit": 2, "offset": 0, "total": 2}}))
    page = await clients.streams.list_streams()
    for s in page.data:
        back = s.extra_destinations
        assert [type(x) for x in back] == [type(d) for d in DESTS]
        assert [type(x).__name__ for x in back] == WRAPPER_NAMES
        assert [plain(x.attributes) for x in back] == [plain(d.attributes) for d in DESTS]
        assert s.destination_attributes is None
