"""The streams client: the request each operation sends and what it resolves to, the conversion of the create
and update arguments, the stream vocabularies, and streams as Python reads them."""

import asyncio

import pytest
from trelvane_sdk import _core
from trelvane_sdk._core import (AddressBookConfig, ApiError, DecodeError, KafkaAttributes, ListStreamsResponse,
                                PageInfo, PostgresAttributes, S3Attributes, Stream, StreamKafkaDestination,
                                StreamPostgresDestination, StreamS3Destination, StreamWebhookDestination,
                                WebhookAttributes)

from helpers import Case, plain, rec, run_case

BASE = "/streams/rest/v1/"

# ==== Destinations and streams used below ====

HOOK = StreamWebhookDestination(WebhookAttributes("https://hook.example/s", 3, 5, 10, "gzip", security_token="tok"))
HOOK_JSON = ('"destination":"webhook","destination_attributes":{"url":"https://hook.example/s","max_retry":3,'
             '"retry_interval_sec":5,"post_timeout_sec":10,"security_token":"tok","compression":"gzip"}')
PG = StreamPostgresDestination(PostgresAttributes("db.example", 5432, "chain", "u", "pw", "blocks", "require", 2, 1))
PG_JSON = ('"destination":"postgres","destination_attributes":{"host":"db.example","port":5432,"database":"chain",'
           '"username":"u","password":"pw","table_name":"blocks","sslmode":"require","max_retry":2,'
           '"retry_interval_sec":1}')
S3 = StreamS3Destination(S3Attributes("https://s3.example", "ak", "sk", "bkt", "p/", "gzip", "json", 4, 30))
S3_JSON = ('"destination":"s3","destination_attributes":{"endpoint":"https://s3.example","access_key":"ak",'
           '"secret_key":"sk","bucket":"bkt","object_prefix":"p/","compression":"gzip","file_type":"json",'
           '"max_retry":4,"retry_interval_sec":30}')
KAFKA = StreamKafkaDestination(KafkaAttributes("k1:9092", "blocks", "lz4", 16384, 5, 1048576, 30, 3, 2,
                                               mechanisms="PLAIN"))
KAFKA_JSON = ('"destination":"kafka","destination_attributes":{"bootstrap_servers":"k1:9092","topic_name":"blocks",'
              '"compression_type":"lz4","batch_size":16384,"linger_ms":5,"max_request_size":1048576,'
              '"timeout_sec":30,"max_retry":3,"retry_interval_sec":2,"mechanisms":"PLAIN"}')

STREAM_JSON = ('{"id":"s1","name":"n","status":"active","created_at":"2024-05-01T12:00:00Z",'
               '"updated_at":"2024-05-02T08:30:00Z","sequence":7,"network":"ethereum-mainnet","dataset":"block",'
               '"region":"usa_east","start_range":100,"end_range":-1}')

PROPERTIES = ["id", "name", "status", "created_at", "updated_at", "sequence", "network", "dataset", "region",
              "start_range", "end_range", "plan", "threshold_fetch_buffer", "dataset_batch_size", "max_batch_size",
              "max_buffer_range_size", "max_buffer_processing_workers", "keep_distance_from_tip", "filter_function",
              "filter_language", "include_stream_metadata", "product_type", "notification_email",
              "fix_block_reorgs", "current_hash", "elastic_batch_enabled", "trv_account_id", "charge_min_cap",
              "memo", "address_book_config", "destination_attributes", "extra_destinations"]


def stream(**fields):
    """plain() of the Stream read from STREAM_JSON, with `fields` changed."""
    base = dict.fromkeys(PROPERTIES)
    base.update(id="s1", name="n", status="active", created_at="2024-05-01T12:00:00Z",
                updated_at="2024-05-02T08:30:00Z", sequence=7, network="ethereum-mainnet", dataset="block",
                region="usa_east", start_range=100, end_range=-1)
    return rec("Stream", **{**base, **fields})


def with_members(json_object, members):
    """`json_object` (text of an object) with `members` (text) added before its closing brace."""
    return json_object[:-1] + "," + members + "}"


def create_min(c, **kw):
    return c.create_stream("s", "ethereum-mainnet", "block", "usa_east", 100, 200, HOOK, "growth", 0, **kw)


# ==== Operations: request sent and result ====

CASES = [
    Case("create_stream", create_min, STREAM_JSON, "POST", BASE + "streams",
         b'{"name":"s","region":"usa_east","network":"ethereum-mainnet","dataset":"block","start_range":100,'
         b'"end_range":200,' + HOOK_JSON.encode() + b',"plan":"growth","threshold_fetch_buffer":0}',
         stream()),
    Case("create_stream_every_argument",
         lambda c: c.create_stream(
             extra_destinations=(d for d in (S3, KAFKA)), elastic_batch_enabled=False, fix_block_reorgs=-1,
             charge_min_cap=0, notification_email="ops@example.com", status="paused", product_type="webhook",
             include_stream_metadata="none", filter_language="wasm", filter_function="ZnVuYw==",
             keep_distance_from_tip=2, max_buffer_processing_workers=4, max_buffer_range_size=5, max_batch_size=6,
             dataset_batch_size=7, threshold_fetch_buffer=8, plan="p", destination_attributes=PG, end_range=-1,
             start_range=-5, region="asia_east", dataset="writer_actions", network="", name="\u00e9\"x"),
         STREAM_JSON, "POST", BASE + "streams",
         ('{"name":"\u00e9\\"x","region":"asia_east","network":"","dataset":"writer_actions","start_range":-5,'
          '"end_range":-1,' + PG_JSON + ',"plan":"p","threshold_fetch_buffer":8,"dataset_batch_size":7,'
          '"max_batch_size":6,"max_buffer_range_size":5,"max_buffer_processing_workers":4,'
          '"keep_distance_from_tip":2,"filter_function":"ZnVuYw==","filter_language":"wasm",'
          '"include_stream_metadata":"none","product_type":"webhook","status":"paused",'
          '"notification_email":"ops@example.com","charge_min_cap":0,"fix_block_reorgs":-1,'
          '"elastic_batch_enabled":false,"extra_destinations":[{' + S3_JSON + '},{' + KAFKA_JSON + '}]}').encode(),
         stream()),
    Case("list_streams_without_arguments", lambda c: c.list_streams(),
         '{"data":[],"pageInfo":{"limit":20,"offset":0,"total":0}}', "GET", BASE + "streams?", b"",
         rec("ListStreamsResponse", data=[], page_info=rec("PageInfo", limit=20, offset=0, total=0))),
    Case("list_streams_pairs_in_fixed_order",
         lambda c: c.list_streams(limit=10, order_direction="desc", order_by="", stream_type="a b", offset=-1),
         '{"pageInfo":[10,-1,4],"data":[' + STREAM_JSON + '],"next":{"deep":[1e400]}}', "GET",
         BASE + "streams?type=a+b&offset=-1&limit=10&order_by=&order_direction=desc", b"",
         rec("ListStreamsResponse", data=[stream()], page_info=rec("PageInfo", limit=10, offset=-1, total=4))),
    Case("delete_all_streams", lambda c: c.delete_all_streams(), "not json", "DELETE", BASE + "streams", b"", None),
    Case("get_stream", lambda c: c.get_stream("s1"), STREAM_JSON, "GET", BASE + "streams/s1", b"", stream()),
    Case("get_stream_id_is_one_segment", lambda c: c.get_stream("a/b?c#d"), STREAM_JSON, "GET",
         BASE + "streams/a%2Fb%3Fc%23d", b"", stream()),
    Case("update_stream_id_only", lambda c: c.update_stream("s1"), STREAM_JSON, "PATCH", BASE + "streams/s1",
         b"{}", stream()),
    Case("update_stream_members_in_body_order",
         lambda c: c.update_stream("s1", memo="m", extra_destinations=[], status="active", plan="p",
                                   destination_attributes=PG, start_range=5, name="n2"),
         STREAM_JSON, "PATCH", BASE + "streams/s1",
         ('{"name":"n2","start_range":5,' + PG_JSON + ',"plan":"p","status":"active","memo":"m",'
          '"extra_destinations":[]}').encode(),
         stream()),
    Case("delete_stream", lambda c: c.delete_stream("s1"), "", "DELETE", BASE + "streams/s1", b"", None, 204),
    Case("activate_stream", lambda c: c.activate_stream("s1"), "{", "POST", BASE + "streams/s1/activate", b"",
         None),
    Case("pause_stream", lambda c: c.pause_stream("s1"), "", "POST", BASE + "streams/s1/pause", b"", None, 202),
    Case("test_filter", lambda c: c.test_filter("ethereum-mainnet", "logs", "0x10"), '{"result":null,"logs":[]}',
         "POST", BASE + "streams/test_filter", b'{"network":"ethereum-mainnet","dataset":"logs","block":"0x10"}',
         rec("TestFilterResponse", result="null", logs=[])),
    Case("test_filter_every_argument",
         lambda c: c.test_filter("sol", "block", "1", filter_function="Zg==", filter_language="javascript"),
         '{"logs":["l1"],"result":{"b":[1.50, true],\n "a":"\\u00e9"}}', "POST", BASE + "streams/test_filter",
         b'{"network":"sol","dataset":"block","block":"1","filter_function":"Zg==","filter_language":"javascript"}',
         rec("TestFilterResponse", result='{"a":"\u00e9","b":[1.5,true]}', logs=["l1"])),
    Case("get_enabled_count", lambda c: c.get_enabled_count(), '{"total":3}', "GET", BASE + "streams/enabled_count",
         b"", rec("EnabledCountResponse", total=3)),
    Case("get_enabled_count_empty_type", lambda c: c.get_enabled_count(""), '{"total":-1}', "GET",
         BASE + "streams/enabled_count?type=", b"", rec("EnabledCountResponse", total=-1)),
]

METHOD_TABLE = ["create_stream", "list_streams", "delete_all_streams", "get_stream", "update_stream",
                "delete_stream", "activate_stream", "pause_stream", "test_filter", "get_enabled_count"]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
async def test_operation_request_and_result(server, clients, case):
    await run_case(server, clients.streams, case)


def test_every_operation_has_a_case_and_the_method_table_is_in_order():
    methods = [k for k, v in vars(_core.StreamsApiClient).items() if callable(v) and not k.startswith("_")]
    assert methods == METHOD_TABLE
    assert all(any(c.id.startswith(name) for c in CASES) for name in METHOD_TABLE)


SIGNATURES = [
    ("create_stream", "($self, name, network, dataset, region, start_range, end_range, destination_attributes, "
                      "plan, threshold_fetch_buffer, dataset_batch_size=None, max_batch_size=None, "
                      "max_buffer_range_size=None, max_buffer_processing_workers=None, keep_distance_from_tip=None, "
                      "filter_function=None, filter_language=None, include_stream_metadata=None, product_type=None, "
                      "status=None, notification_email=None, charge_min_cap=None, fix_block_reorgs=None, "
                      "elastic_batch_enabled=None, extra_destinations=None)",
     "Creates a new Stream on a given blockchain network and dataset, delivering\nbatches"),
    ("list_streams", "($self, stream_type=None, offset=None, limit=None, order_by=None, order_direction=None)",
     "Returns a paginated list of streams on the account. Each stream includes\nits full configuration \u2014 "),
    ("delete_all_streams", "($self)",
     "Removes every stream on the account. Takes no filters and cannot be\nundone."),
    ("get_stream", "($self, id)",
     "Returns a single stream by ID, including its full configuration and\ncurrent status."),
    ("update_stream", "($self, id, name=None, network=None, dataset=None, region=None, start_range=None, "
                      "end_range=None, destination_attributes=None, plan=None, threshold_fetch_buffer=None, "
                      "dataset_batch_size=None, max_batch_size=None, max_buffer_range_size=None, "
                      "max_buffer_processing_workers=None, keep_distance_from_tip=None, filter_function=None, "
                      "filter_language=None, include_stream_metadata=None, notification_email=None, "
                      "charge_min_cap=None, fix_block_reorgs=None, elastic_batch_enabled=None, status=None, "
                      "memo=None, extra_destinations=None)",
     "Updates an existing stream's configuration. Only fields present on\n`params` are modified; omitted fields "
     "are left unchanged."),
    ("delete_stream", "($self, id)", "Deletes a single stream by ID."),
    ("activate_stream", "($self, id)", "Activates a stream by ID, resuming delivery from its current position."),
    ("pause_stream", "($self, id)", "Pauses a stream by ID, halting delivery until it is activated again."),
    ("test_filter", "($self, network, dataset, block, filter_function=None, filter_language=None)",
     "Runs a filter function against a specified block on a given network and\ndataset, returning the filter's "
     "output so it can be validated before\nbeing attached to a live stream."),
    ("get_enabled_count", "($self, stream_type=None)",
     "Returns the total count of currently enabled (active) streams on the\naccount, optionally filtered by "
     "stream type."),
]


@pytest.mark.parametrize("name,signature,doc_start", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_method_signature_and_docstring(name, signature, doc_start):
    method = getattr(_core.StreamsApiClient, name)
    assert method.__text_signature__ == signature
    assert method.__doc__.startswith(doc_start)


FAILED_REPLIES = [
    (lambda c: c.delete_stream("s1"), 404, "no such stream", ApiError,
     "API error (status 404): no such stream"),
    (lambda c: c.get_stream("s1"), 200, "", DecodeError,
     "Failed to decode response: EOF while parsing a value at line 1 column 0\nBody: "),
    (lambda c: c.get_stream("s1"), 500, STREAM_JSON, ApiError, "API error (status 500): " + STREAM_JSON),
    (lambda c: c.list_streams(), 200, '{"data":null,"pageInfo":[1,2,3]}', DecodeError,
     'Failed to decode response: invalid type: null, expected a sequence at line 1 column 12\n'
     'Body: {"data":null,"pageInfo":[1,2,3]}'),
    (lambda c: c.get_enabled_count(), 200, '{"total":1.0}', DecodeError,
     'Failed to decode response: invalid type: floating point `1.0`, expected i64 at line 1 column 12\n'
     'Body: {"total":1.0}'),
    (lambda c: c.test_filter("n", "block", "1"), 200, '{"result":1}', DecodeError,
     'Failed to decode response: missing field `logs` at line 1 column 12\nBody: {"result":1}'),
]


@pytest.mark.parametrize("call,status,body,exc,message", FAILED_REPLIES)
async def test_failed_reply(server, clients, call, status, body, exc, message):
    server.reply(status, body)
    with pytest.raises(exc) as info:
        await call(clients.streams)
    assert str(info.value) == message
    assert info.value.body == body
    if exc is ApiError:
        assert info.value.status == status


# ==== Stream replies ====

STREAM_READS = [
    ("destination_pair_in_either_order_apart",
     with_members(STREAM_JSON, S3_JSON.split(",", 1)[1] + ',"other":[1],' + S3_JSON.split(",", 1)[0]),
     dict(destination_attributes=plain(S3))),
    ("unknown_destination_kind_leaves_none",
     with_members(STREAM_JSON, S3_JSON.replace('"s3"', '"ftp"')), {}),
    ("destination_without_attributes_leaves_none", with_members(STREAM_JSON, '"destination":"s3"'), {}),
    ("destination_twice_leaves_none", with_members(STREAM_JSON, '"destination":"s3",' + S3_JSON), {}),
    ("null_destination_leaves_none", with_members(STREAM_JSON, S3_JSON.replace('"s3"', "null")), {}),
    ("extra_destinations_empty_and_words_kept",
     with_members(STREAM_JSON.replace('"active"', '"Archived"'),
                  '"extra_destinations":[],"product_type":"widget","trv_account_id":null,"charge_min_cap":-2147483648,'
                  '"Memo":"not the member"'),
     dict(status="Archived", extra_destinations=[], product_type="widget", charge_min_cap=-2147483648)),
    ("extra_destinations_null", with_members(STREAM_JSON, '"extra_destinations":null,"plan":null'), {}),
]


@pytest.mark.parametrize("body,fields", [r[1:] for r in STREAM_READS], ids=[r[0] for r in STREAM_READS])
async def test_stream_reply_read(server, clients, body, fields):
    server.reply(200, body)
    assert plain(await clients.streams.get_stream("s1")) == stream(**fields)


STREAM_FAULTS = [
    ("id_twice", '{"id":"s1","id":"s1"}', "duplicate field `id` at line 1 column 15"),
    ("plan_null_then_again", with_members(STREAM_JSON, '"plan":null,"plan":"p"'),
     "duplicate field `plan` at line 1 column 243"),
    ("first_missing_in_record_order", STREAM_JSON.replace('"sequence":7,', "").replace('"network":"ethereum-mainnet",', ""),
     "missing field `sequence` at line 1 column 183"),
    ("array_form", '["s1","n"]', "invalid type: sequence, expected struct Stream at line 1 column 0"),
    ("extra_destination_of_unknown_kind",
     with_members(STREAM_JSON, '"extra_destinations":[{' + S3_JSON.replace('"s3"', '"ftp"') + "}]"),
     "unknown variant `ftp`, expected one of `webhook`, `s3`, `azure`, `postgres`, `mysql`, `mongo`, "
     "`clickhouse`, `snowflake`, `kafka`, `redis` at line 1 column 267"),
    ("unknown_member_beyond_double", with_members(STREAM_JSON, '"extra":{"n":1e400}'),
     "number out of range at line 1 column 243"),
    ("fix_block_reorgs_beyond_i32", with_members(STREAM_JSON, '"fix_block_reorgs":2147483648'),
     "invalid value: integer `2147483648`, expected i32 at line 1 column 254"),
    ("sequence_fraction", STREAM_JSON.replace('"sequence":7', '"sequence":1.0'),
     "invalid type: floating point `1.0`, expected i64 at line 1 column 126"),
]


@pytest.mark.parametrize("body,message", [r[1:] for r in STREAM_FAULTS], ids=[r[0] for r in STREAM_FAULTS])
async def test_stream_reply_that_does_not_decode(server, clients, body, message):
    server.reply(200, body)
    with pytest.raises(DecodeError) as info:
        await clients.streams.get_stream("s1")
    assert str(info.value) == f"Failed to decode response: {message}\nBody: {body}"


REALISTIC_REPLY = (
    '{\n  "id": "9f2c1a7e-5b1d-4c8e-a1f0-3d2b6c7e8a90", "name": "mainnet-transfers", "network": "ethereum-mainnet",\n'
    '  "dataset": "receipts", "region": "europe_central", "status": "active", "sequence": 19876543,\n'
    '  "created_at": "2024-05-01T12:00:00Z", "updated_at": "2024-05-02T08:30:00Z",\n'
    '  "start_range": 19000000, "end_range": -1, "plan": "growth", "threshold_fetch_buffer": 20,\n'
    '  "dataset_batch_size": 1, "max_batch_size": 100, "keep_distance_from_tip": 0,\n'
    '  "filter_function": "ZnVuY3Rpb24gbWFpbihkYXRhKSB7IHJldHVybiBkYXRhIH0=", "filter_language": "javascript",\n'
    '  "include_stream_metadata": "body", "product_type": "stream", "notification_email": "ops@example.com",\n'
    '  "fix_block_reorgs": 1, "current_hash": "0xabc", "elastic_batch_enabled": true,\n'
    '  "trv_account_id": "acct-42", "charge_min_cap": 5, "memo": null,\n'
    '  "address_book_config": {"address_book_id": "ab-1", "elements_filter_paths": ["$.to", "$.from"]},\n'
    '  "destination": "s3",\n'
    '  "destination_attributes": {"endpoint": "https://s3.example", "access_key": "ak", "secret_key": "sk",\n'
    '    "bucket": "bkt", "object_prefix": "p/", "compression": "gzip", "file_type": "json", "max_retry": 4,\n'
    '    "retry_interval_sec": 30, "region": "eu-central-1"},\n'
    '  "extra_destinations": [{' + KAFKA_JSON + '}, ["webhook", {"url": "https://hook.example/s",\n'
    '    "max_retry": 3, "retry_interval_sec": 5, "post_timeout_sec": 10, "compression": "gzip",\n'
    '    "security_token": "tok"}]],\n'
    '  "service_added": {"rows": [1, 2.5, null]}\n}')


async def test_stream_from_a_service_reply_with_destinations(server, clients):
    server.reply(200, REALISTIC_REPLY)
    s = await clients.streams.get_stream("9f2c1a7e-5b1d-4c8e-a1f0-3d2b6c7e8a90")
    assert plain(s) == rec(
        "Stream", id="9f2c1a7e-5b1d-4c8e-a1f0-3d2b6c7e8a90", name="mainnet-transfers", status="active",
        created_at="2024-05-01T12:00:00Z", updated_at="2024-05-02T08:30:00Z", sequence=19876543,
        network="ethereum-mainnet", dataset="receipts", region="europe_central", start_range=19000000,
        end_range=-1, plan="growth", threshold_fetch_buffer=20, dataset_batch_size=1, max_batch_size=100,
        max_buffer_range_size=None, max_buffer_processing_workers=None, keep_distance_from_tip=0,
        filter_function="ZnVuY3Rpb24gbWFpbihkYXRhKSB7IHJldHVybiBkYXRhIH0=", filter_language="javascript",
        include_stream_metadata="body", product_type="stream", notification_email="ops@example.com",
        fix_block_reorgs=1, current_hash="0xabc", elastic_batch_enabled=True, trv_account_id="acct-42",
        charge_min_cap=5, memo=None,
        address_book_config=rec("AddressBookConfig", address_book_id="ab-1", objects_filter_path=None,
                                elements_filter_paths=["$.to", "$.from"]),
        destination_attributes=plain(S3), extra_destinations=[plain(KAFKA), plain(HOOK)])
    # The destination objects are made once: the same object on every read, a new list of the same objects.
    assert s.destination_attributes is s.destination_attributes
    first, second = s.extra_destinations, s.extra_destinations
    assert first is not second and all(a is b for a, b in zip(first, second))
    first.clear()
    assert len(s.extra_destinations) == 2
    # A nested record is a copy.
    book = s.address_book_config
    book.address_book_id = "changed"
    assert s.address_book_config.address_book_id == "ab-1"


async def test_a_page_of_streams(server, clients):
    server.reply(200, '{"data":[' + with_members(STREAM_JSON, S3_JSON) + "," + STREAM_JSON + '],'
                      '"pageInfo":{"limit":2,"offset":0,"total":9}}')
    page = await clients.streams.list_streams()
    first, second = page.data, page.data
    assert first is not second and [a is b for a, b in zip(first, second)] == [True, True]
    assert first[0].destination_attributes is second[0].destination_attributes
    assert first[1].destination_attributes is None and first[1].extra_destinations is None
    info = page.page_info
    info.limit = 50
    assert page.page_info.limit == 2 and isinstance(info, PageInfo)


def test_stream_views_are_read_only_and_undocumented():
    for cls, names in ((Stream, PROPERTIES), (ListStreamsResponse, ["data", "page_info"])):
        props = [k for k, v in vars(cls).items() if isinstance(v, type(Stream.id))]
        assert props == names
        assert cls.__doc__ is None and not any(getattr(cls, p).__doc__ for p in props)
        with pytest.raises(TypeError):
            cls()


async def test_stream_properties_cannot_be_set_or_deleted(server, clients):
    server.reply(200, STREAM_JSON)
    s = await clients.streams.get_stream("s1")
    with pytest.raises(AttributeError):
        s.name = "x"
    with pytest.raises(AttributeError):
        del s.id
    with pytest.raises(AttributeError):
        s.destination_attributes = S3


RECORD_CLASSES = [
    (PageInfo, "Pagination metadata returned alongside a paginated result set.",
     [("limit", "Page size used for this response."),
      ("offset", "Starting index of this page within the full result set."),
      ("total", "Total number of items matching the query across all pages.")]),
    (_core.TestFilterResponse, "Result of a `test_filter` call.",
     [("result", "Filter output as a JSON string. Shape depends on the dataset and the user's filter function."),
      ("logs", "Log lines emitted by the filter function during evaluation.")]),
    (_core.EnabledCountResponse, "Result of `get_enabled_count`.",
     [("total", "Total count of currently enabled streams.")]),
    (AddressBookConfig, "Links a stream's filter to an address book so JSON paths resolve against its\n"
                        "managed address set.",
     [("address_book_id", "Identifier of the address book to use."),
      ("objects_filter_path",
       "Optional JSON path that resolves to an object whose fields are matched against the book."),
      ("elements_filter_paths", "JSON paths whose resolved values are matched against the book's addresses.")]),
]


@pytest.mark.parametrize("cls,doc,props", RECORD_CLASSES, ids=lambda v: getattr(v, "__name__", ""))
def test_record_classes(cls, doc, props):
    assert cls.__doc__ == doc
    assert [(k, v.__doc__) for k, v in vars(cls).items() if isinstance(v, type(Stream.id))] == props
    if cls is not AddressBookConfig:
        with pytest.raises(TypeError):
            cls()


async def test_result_records_take_their_setters_types(server, clients):
    server.reply(200, '{"result":[],"logs":["a"]}')
    t = await clients.streams.test_filter("n", "block", "1")
    t.result = "not json"
    assert t.result == "not json"
    with pytest.raises(TypeError, match="^argument 'logs': "):
        t.logs = "abc"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del t.logs


def test_address_book_config_constructor():
    assert AddressBookConfig.__text_signature__ == "(address_book_id, elements_filter_paths, objects_filter_path=None)"
    book = AddressBookConfig("ab", ("$.a",), "$.o")
    assert plain(book) == rec("AddressBookConfig", address_book_id="ab", objects_filter_path="$.o",
                              elements_filter_paths=["$.a"])
    with pytest.raises(TypeError, match="^argument 'elements_filter_paths': "):
        AddressBookConfig("ab", "$.a")


# ==== Arguments of create_stream and update_stream, converted at the call ====

ONE_OF = ("destination_attributes must be one of StreamWebhookDestination, StreamS3Destination, "
          "StreamAzureDestination, StreamPostgresDestination, StreamMysqlDestination, StreamMongoDestination, "
          "StreamClickhouseDestination, StreamSnowflakeDestination, StreamKafkaDestination, StreamRedisDestination "
          "\u2014 got ")
CREATE = dict(name="s", network="eth", dataset="block", region="usa_east", start_range=1, end_range=2,
              destination_attributes=HOOK, plan="p", threshold_fetch_buffer=0)


def broken_iterable():
    yield HOOK
    raise KeyError("broken")


ARGUMENT_ERRORS = [
    # (operation, arguments over the valid ones, exception, message); the first bad one in the call's order wins
    ("create", dict(name=1, destination_attributes=None), TypeError,
     "argument 'name': 'int' object cannot be cast as 'str'"),
    ("create", dict(dataset=5, destination_attributes=None), TypeError,
     "argument 'dataset': 'int' object cannot be cast as 'str'"),
    ("create", dict(start_range=2 ** 63, charge_min_cap="x"), OverflowError, "int too big to convert"),
    ("create", dict(charge_min_cap=2 ** 31), OverflowError, "out of range integral type conversion attempted"),
    ("create", dict(max_batch_size=1.5), TypeError,
     "argument 'max_batch_size': 'float' object cannot be interpreted as an integer"),
    ("create", dict(elastic_batch_enabled=1), TypeError,
     "argument 'elastic_batch_enabled': 'int' object cannot be cast as 'bool'"),
    ("create", dict(destination_attributes=None, extra_destinations=[1], region="x"), TypeError, ONE_OF + "NoneType"),
    ("create", dict(destination_attributes=HOOK.attributes), TypeError, ONE_OF + "WebhookAttributes"),
    ("create", dict(extra_destinations=[HOOK, S3.attributes], dataset="x"), TypeError, ONE_OF + "S3Attributes"),
    ("create", dict(extra_destinations="abc"), TypeError, ONE_OF + "str"),
    ("create", dict(extra_destinations=5), TypeError, "'int' object is not iterable"),
    ("create", dict(extra_destinations=broken_iterable()), KeyError, "'broken'"),
    ("create", dict(region="x", status="y"), ValueError,
     "unknown variant `x`, expected one of `usa_east`, `europe_central`, `asia_east`"),
    ("create", dict(status="Active"), ValueError,
     "unknown variant `Active`, expected one of `active`, `paused`, `terminated`, `completed`, `blocked`"),
    ("create", dict(product_type=""), ValueError, "unknown variant ``, expected `stream` or `webhook`"),
    ("create", dict(memo="m"), TypeError, "StreamsApiClient.create_stream() got an unexpected keyword argument 'memo'"),
    ("update", dict(product_type="stream"), TypeError,
     "StreamsApiClient.update_stream() got an unexpected keyword argument 'product_type'"),
    ("update", dict(memo=b"m", destination_attributes=1), TypeError,
     "argument 'memo': 'bytes' object cannot be cast as 'str'"),
    ("update", dict(destination_attributes=1, include_stream_metadata="None"), TypeError, ONE_OF + "int"),
    ("update", dict(include_stream_metadata="None"), ValueError,
     "unknown variant `None`, expected one of `body`, `header`, `none`"),
    ("update", dict(filter_language="Go", fix_block_reorgs=-2 ** 31 - 1), OverflowError,
     "out of range integral type conversion attempted"),
]


@pytest.mark.parametrize("op,args,exc,message", ARGUMENT_ERRORS)
def test_argument_error_at_the_call(clients, op, args, exc, message):
    # Raised with no event loop running: every argument is converted before the loop is looked up.
    streams = clients.streams
    call = (lambda: streams.create_stream(**{**CREATE, **args})) if op == "create" else \
        (lambda: streams.update_stream("s1", **args))
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message
    with pytest.raises(RuntimeError, match="no running event loop"):
        streams.update_stream("s1")


async def test_arguments_are_copied_at_the_call(server, clients):
    server.reply(200, STREAM_JSON)
    attrs = WebhookAttributes("https://a.example", 1, 1, 1, "none")
    dest = StreamWebhookDestination(attrs)
    extras = [dest]
    pending = clients.streams.update_stream("s1", destination_attributes=dest, extra_destinations=extras)
    attrs.url = "https://changed.example"
    extras.clear()
    await pending
    [sent] = server.wait_for_requests(1)
    assert sent.body.count(b"https://a.example") == 2


# ==== Vocabularies ====

VOCABULARIES = {
    "dataset": ["block", "block_with_receipts", "transactions", "logs", "receipts", "trace_blocks", "debug_traces",
                "block_with_receipts_debug_trace", "block_with_receipts_trace_block", "blob_sidecars",
                "programs_with_logs", "ledger", "events", "orders", "trades", "book_updates", "twap",
                "writer_actions"],
    "region": ["usa_east", "europe_central", "asia_east"],
    "filter_language": ["javascript", "go", "wasm"],
    "include_stream_metadata": ["body", "header", "none"],
    "product_type": ["stream", "webhook"],
    "status": ["active", "paused", "terminated", "completed", "blocked"],
}


@pytest.mark.parametrize("param", VOCABULARIES)
async def test_every_word_is_sent_as_given(server, clients, param):
    for word in VOCABULARIES[param]:
        server.reply(200, STREAM_JSON)
        await clients.streams.create_stream(**{**CREATE, param: word})
    sent = server.wait_for_requests(len(VOCABULARIES[param]))
    assert [f'"{param}":"{w}"'.encode() in r.body for r, w in zip(sent, VOCABULARIES[param])] == \
        [True] * len(VOCABULARIES[param])


@pytest.mark.parametrize("param", VOCABULARIES)
def test_word_outside_the_vocabulary(clients, param):
    words = VOCABULARIES[param]
    expected = (f"`{words[0]}` or `{words[1]}`" if len(words) == 2
                else "one of " + ", ".join(f"`{w}`" for w in words))
    for text in ("", words[0].upper(), " " + words[0], words[0] + "`\"'"):
        with pytest.raises(ValueError) as info:
            clients.streams.create_stream(**{**CREATE, param: text})
        assert str(info.value) == f"unknown variant `{text}`, expected {expected}"


@pytest.mark.parametrize("dataset,language,message", [
    ("Block", "wasm", "unknown variant `Block`, expected one of " + ", ".join(
        f"`{w}`" for w in VOCABULARIES["dataset"])),
    ("x", "y", "unknown variant `x`, expected one of " + ", ".join(f"`{w}`" for w in VOCABULARIES["dataset"])),
    ("logs", "JavaScript", "unknown variant `JavaScript`, expected one of `javascript`, `go`, `wasm`"),
])
async def test_test_filter_reads_its_words_on_await(server, clients, dataset, language, message):
    pending = clients.streams.test_filter("n", dataset, "1", filter_language=language)
    assert isinstance(pending, asyncio.Future)
    with pytest.raises(ValueError) as info:
        await pending
    assert str(info.value) == message
    server.reply(200, '{"total":0}')
    await clients.streams.get_enabled_count()  # the next request is the first the server sees
    assert [r.target for r in server.wait_for_requests(1)] == [BASE + "streams/enabled_count"]


def test_test_filter_takes_a_dataset_text(clients):
    with pytest.raises(TypeError, match="^argument 'dataset': 'NoneType' object cannot be cast as 'str'$"):
        clients.streams.test_filter("n", None, "1")


def test_delete_all_streams_takes_no_argument(clients):
    with pytest.raises(TypeError):
        clients.streams.delete_all_streams(None)


def test_list_streams_integers(clients):
    with pytest.raises(OverflowError):
        clients.streams.list_streams(offset=2 ** 63)
    with pytest.raises(TypeError, match="^argument 'limit': "):
        clients.streams.list_streams(limit="10")


@pytest.mark.parametrize("bad", ["", ".", ".."])
def test_stream_id_that_is_no_path_segment(clients, bad):
    with pytest.raises(ValueError, match="^argument 'id': a path segment must not be empty"):
        clients.streams.get_stream(bad)
