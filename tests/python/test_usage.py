"""Admin usage reports, endpoint and account metrics, endpoint logs: the request each call sends, the record it
resolves to, what the readers refuse, and the classes and methods as Python sees them."""


import pytest
from trelvane_sdk import _core
from trelvane_sdk._core import DecodeError

from helpers import Case, plain, rec, run_case, property_names


def usage_data(**fields):
    base = dict(credits_used=None, credits_remaining=None, limit=None, overages=None, start_time=None, end_time=None)
    return rec("UsageData", **{**base, **fields})


def method_usage(name, credits, archive=None, network=None, chain=None):
    return rec("MethodUsage", method_name=name, credits_used=credits, archive=archive, network=network, chain=chain)


def endpoint_log(**fields):
    base = dict(timestamp=None, method=None, network=None, http_method=None, status=None, error_code=None, url=None,
                request_id=None, details=None)
    return rec("EndpointLog", **{**base, **fields})


I64_MIN, I64_MAX = -2 ** 63, 2 ** 63 - 1

CASES = [
    Case("get_usage", lambda a: a.get_usage(100, 200),
         '{"data":{"credits_used":5,"credits_remaining":null,"overages":0,"start_time":100,"end_time":200,'
         '"plan":{"deep":[1,{"x":null}]}},"error":"over quota"}',
         "GET", "/v0/usage/rpc?start_time=100&end_time=200", b"",
         rec("GetUsageResponse", error="over quota",
             data=usage_data(credits_used=5, overages=0, start_time=100, end_time=200))),
    Case("get_usage_no_window", lambda a: a.get_usage(), "{}",
         "GET", "/v0/usage/rpc", b"", rec("GetUsageResponse", data=None, error=None)),
    Case("get_usage_array_form", lambda a: a.get_usage(end_time=200, start_time=-1),
         f"[[-1,{I64_MAX},null,7,{I64_MIN},0],null]",
         "GET", "/v0/usage/rpc?start_time=-1&end_time=200", b"",
         rec("GetUsageResponse", error=None,
             data=usage_data(credits_used=-1, credits_remaining=I64_MAX, overages=7, start_time=I64_MIN, end_time=0))),
    Case("get_usage_by_endpoint", lambda a: a.get_usage_by_endpoint(True, -5),
         '{"data":{"endpoints":[{"name":"sub","chain":"ethereum","network":"mainnet","status":"active",'
         '"credits_used":9223372036854775807,"label":"prod","requests":12,"region":[1],"region":{},'
         '"methods_breakdown":[["eth_call",30,false,null,null],{"method_name":"eth_getLogs","credits_used":0}]},'
         '{"name":"other","credits_used":0}],"start_time":1,"end_time":-5}}',
         "GET", "/v0/usage/rpc/by-endpoint?start_time=1&end_time=-5", b"",
         rec("GetUsageByEndpointResponse", error=None, data=rec(
             "UsageByEndpointData", start_time=1, end_time=-5, endpoints=[
                 rec("EndpointUsage", name="sub", chain="ethereum", network="mainnet", status="active",
                     credits_used=I64_MAX, label="prod", requests=12,
                     methods_breakdown=[method_usage("eth_call", 30, archive=False),
                                        method_usage("eth_getLogs", 0)]),
                 rec("EndpointUsage", name="other", chain=None, network=None, status=None, credits_used=0,
                     label=None, requests=None, methods_breakdown=[])]))),
    Case("get_usage_by_method", lambda a: a.get_usage_by_method(None, 200),
         '{"data":[[["eth_blockNumber",40,true,"mainnet","ethereum"],'
         '{"method_name":"eth_call","credits_used":-3,"archive":null},'
         '{"method_name":"eth_call","credits_used":-3}],null,7],"error":null}',
         "GET", "/v0/usage/rpc/by-method?end_time=200", b"",
         rec("GetUsageByMethodResponse", error=None, data=rec(
             "UsageByMethodData", start_time=None, end_time=7, methods=[
                 method_usage("eth_blockNumber", 40, True, "mainnet", "ethereum"),
                 method_usage("eth_call", -3), method_usage("eth_call", -3)]))),
    Case("get_usage_by_chain", lambda a: a.get_usage_by_chain(I64_MIN, 0),
         '{"data":{"start_time":5,"chains":[{"name":"ethereum","credits_used":4},["ethereum",6]]}}',
         "GET", "/v0/usage/rpc/by-chain?start_time=-9223372036854775808&end_time=0", b"",
         rec("GetUsageByChainResponse", error=None, data=rec(
             "UsageByChainData", start_time=5, end_time=None, chains=[
                 rec("ChainUsage", name="ethereum", credits_used=4),
                 rec("ChainUsage", name="ethereum", credits_used=6)]))),
    Case("get_usage_by_tag", lambda a: a.get_usage_by_tag(start_time=0),
         '{"data":{"tags":[[null,"x",1,2],{"label":"x","credits_used":2147483648,"requests":3,"tag_id":-1}]},'
         '"error":"late"}',
         "GET", "/v0/usage/rpc/by-tag?start_time=0", b"",
         rec("GetUsageByTagResponse", error="late", data=rec(
             "UsageByTagData", start_time=None, end_time=None, tags=[
                 rec("TagUsage", tag_id=None, label="x", credits_used=1, requests=2),
                 rec("TagUsage", tag_id=-1, label="x", credits_used=2147483648, requests=3)]))),
    Case("get_usage_by_tag_empty_payload", lambda a: a.get_usage_by_tag(), '{"data":{}}',
         "GET", "/v0/usage/rpc/by-tag", b"",
         rec("GetUsageByTagResponse", error=None,
             data=rec("UsageByTagData", tags=[], start_time=None, end_time=None))),
    Case("get_endpoint_metrics", lambda a: a.get_endpoint_metrics("a b/c", "hour", "response status"),
         '{"data":[{"tag":"eth_call","data":[[60,12],[120,0],[60],[],[1,2,3],[-9223372036854775808]]},'
         '[[],"empty"]],"error":"partial"}',
         "GET", "/v0/endpoints/a%20b%2Fc/metrics?period=hour&metric=response+status", b"",
         rec("GetEndpointMetricsResponse", error="partial", data=[
             rec("EndpointMetric", tag="eth_call", data=[[60, 12], [120, 0], [60], [], [1, 2, 3], [I64_MIN]]),
             rec("EndpointMetric", tag="empty", data=[])])),
    Case("get_account_metrics", lambda a: a.get_account_metrics("day", "credits_over_time", "p95"), "[[],null]",
         "GET", "/v0/metrics?period=day&metric=credits_over_time&percentile=p95", b"",
         rec("GetAccountMetricsResponse", data=[], error=None)),
    Case("get_account_metrics_empty_words", lambda a: a.get_account_metrics("", "fortnight", percentile=""), "{}",
         "GET", "/v0/metrics?period=&metric=fortnight&percentile=", b"",
         rec("GetAccountMetricsResponse", data=[], error=None)),
    Case("get_account_metrics_no_percentile", lambda a: a.get_account_metrics(metric="m", period="week"),
         '{"error":"no data"}', "GET", "/v0/metrics?period=week&metric=m", b"",
         rec("GetAccountMetricsResponse", data=[], error="no data")),
    Case("get_endpoint_logs",
         lambda a: a.get_endpoint_logs("e1", "2024-01-01T00:00:00+02:00", "2024-01-02", include_details=False,
                                       limit=-1, next_at="c 1"),
         '{"data":[{"timestamp":"t1","method":"eth_call","network":"mainnet","http_method":"POST","status":200,'
         '"error_code":4294967296,"url":"https://h","request_id":"r1",'
         '"details":{"request":"{\\"id\\":1}","response":null}},'
         '["t2",null,null,null,-1,null,null,null,null]],"next_at":"c2","error":"ignored"}',
         "GET",
         "/v0/endpoints/e1/logs?from=2024-01-01T00%3A00%3A00%2B02%3A00&to=2024-01-02&include_details=false"
         "&limit=-1&next_at=c+1",
         b"",
         rec("GetEndpointLogsResponse", next_at="c2", data=[
             endpoint_log(timestamp="t1", method="eth_call", network="mainnet", http_method="POST", status=200,
                          error_code=4294967296, url="https://h", request_id="r1",
                          details=rec("LogDetails", request='{"id":1}', response=None)),
             endpoint_log(timestamp="t2", status=-1)])),
    Case("get_endpoint_logs_required_only", lambda a: a.get_endpoint_logs("e1", "", ""), "{}",
         "GET", "/v0/endpoints/e1/logs?from=&to=", b"", rec("GetEndpointLogsResponse", data=[], next_at=None)),
    Case("get_log_details", lambda a: a.get_log_details(request_id="", id="e/1"),
         '{"data":{"request":"{\\"method\\":\\"eth_call\\"}","response":"[1,"}}',
         "GET", "/v0/endpoints/e%2F1/log_details?request_id=", b"",
         rec("GetLogDetailsResponse",
             data=rec("LogDetails", request='{"method":"eth_call"}', response="[1,"))),
    Case("get_log_details_null_data", lambda a: a.get_log_details("e1", "u 1"), '{"data":null}',
         "GET", "/v0/endpoints/e1/log_details?request_id=u+1", b"", rec("GetLogDetailsResponse", data=None)),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
async def test_operation_request_and_result(server, admin, case):
    await run_case(server, admin, case)


OPS_IN_ORDER = [
    "delete_tag", "get_usage", "get_usage_by_endpoint", "get_usage_by_method", "get_usage_by_chain",
    "get_endpoint_logs", "get_log_details", "get_security_options", "update_rate_limits", "get_endpoint_metrics",
    "get_account_metrics", "list_chains", "get_usage_by_tag", "get_endpoint_security",
]


def test_operations_take_their_places_in_the_method_table():
    ops = [n for n, d in vars(_core.AdminApiClient).items() if callable(d) and not n.startswith("_")]
    assert [n for n in ops if n in OPS_IN_ORDER] == OPS_IN_ORDER
    covered = {c.call.__code__.co_names[0] for c in CASES}
    assert covered == set(CALLS)


def decode_error(position, message):
    return f"{message} at line 1 column {position}"


# (operation, body, reader message with its position)
DECODE_FAILURES = [
    ("get_usage", '{"data":{}}', decode_error(10, "missing field `credits_used`")),
    ("get_usage", '{"data":{"credits_used":1,"end_time":2}}', decode_error(39, "missing field `start_time`")),
    ("get_usage", '{"data":null,"data":{}}', decode_error(19, "duplicate field `data`")),
    ("get_usage", '{"data":{"credits_used":1.0}}',
     decode_error(27, "invalid type: floating point `1.0`, expected i64")),
    ("get_usage_by_endpoint", '{"data":{"endpoints":null}}',
     decode_error(25, "invalid type: null, expected a sequence")),
    ("get_usage_by_endpoint", '{"data":{"endpoints":[{"name":"a","credits_used":5,"credits_used":6}]}}',
     decode_error(65, "duplicate field `credits_used`")),
    ("get_usage_by_endpoint", '{"data":{"endpoints":[["a",null,null,null,5,null]]}}',
     decode_error(49, "invalid length 7, expected struct EndpointUsage with 8 elements")),
    ("get_usage_by_endpoint", '{"data":{"endpoints":[{"name":"a","credits_used":9223372036854775808}]}}',
     decode_error(68, "invalid value: integer `9223372036854775808`, expected i64")),
    ("get_usage_by_endpoint", '{"data":{"endpoints":[{"name":"a","credits_used":-0}]}}',
     decode_error(51, "invalid type: floating point `-0.0`, expected i64")),
    ("get_usage_by_endpoint",
     '{"data":{"endpoints":[{"name":"a","credits_used":1,"methods_breakdown":[{"credits_used":1}]}]}}',
     decode_error(90, "missing field `method_name`")),
    ("get_usage_by_method", '{"data":[]}',
     decode_error(10, "invalid length 1, expected struct UsageByMethodData with 3 elements")),
    ("get_usage_by_method", '{"data":{"methods":[{"method_name":"m","credits_used":40,"archive":1}]}}',
     decode_error(68, "invalid type: integer `1`, expected a boolean")),
    ("get_usage_by_method", '"x"',
     decode_error(3, 'invalid type: string "x", expected struct GetUsageByMethodResponse')),
    ("get_usage_by_chain", '{"data":{"chains":[{"name":"c"}]}}', decode_error(31, "missing field `credits_used`")),
    ("get_usage_by_tag", '{"data":{"tags":[{"credits_used":1}]}}', decode_error(35, "missing field `label`")),
    ("get_usage_by_tag", '{"data":{"tags":[{"label":"x"}]}}', decode_error(30, "missing field `credits_used`")),
    ("get_usage_by_tag", '{"data":{"tags":[{"tag_id":2147483648}]}}',
     decode_error(37, "invalid value: integer `2147483648`, expected i32")),
    ("get_usage_by_tag", '{"data":{"tags":[[null,"x",1]]}}',
     decode_error(29, "invalid length 3, expected struct TagUsage with 4 elements")),
    ("get_endpoint_metrics", "[[]]",
     decode_error(4, "invalid length 1, expected struct GetEndpointMetricsResponse with 2 elements")),
    ("get_endpoint_metrics", '{"data":[{"data":[[60,12.5]],"tag":"t"}]}',
     decode_error(26, "invalid type: floating point `12.5`, expected i64")),
    ("get_endpoint_metrics", '{"data":[{"data":[[60,1e3]],"tag":"t"}]}',
     decode_error(25, "invalid type: floating point `1000.0`, expected i64")),
    ("get_endpoint_metrics", '{"data":[{"data":[60],"tag":"t"}]}',
     decode_error(20, "invalid type: integer `60`, expected a sequence")),
    ("get_endpoint_metrics", '{"data":[{}]}', decode_error(11, "missing field `data`")),
    ("get_endpoint_metrics", '{"data":[{"data":[]}]}', decode_error(20, "missing field `tag`")),
    ("get_account_metrics", '{"data":null}', decode_error(12, "invalid type: null, expected a sequence")),
    ("get_endpoint_logs", '{"data":[{"status":200}]}', decode_error(23, "missing field `timestamp`")),
    ("get_endpoint_logs", '{"data":[{"timestamp":"t","status":4294967296}]}',
     decode_error(45, "invalid value: integer `4294967296`, expected i32")),
    ("get_endpoint_logs", '{"data":null}', decode_error(12, "invalid type: null, expected a sequence")),
    ("get_endpoint_logs", '[[]]',
     decode_error(4, "invalid length 1, expected struct GetEndpointLogsResponse with 2 elements")),
    ("get_log_details", "[]",
     decode_error(2, "invalid length 0, expected struct GetLogDetailsResponse with 1 element")),
    ("get_log_details", '{"data":{"request":{"a":1}}}', decode_error(19, "invalid type: map, expected a string")),
]

CALLS = {
    "get_usage": lambda a: a.get_usage(),
    "get_usage_by_endpoint": lambda a: a.get_usage_by_endpoint(),
    "get_usage_by_method": lambda a: a.get_usage_by_method(),
    "get_usage_by_chain": lambda a: a.get_usage_by_chain(),
    "get_usage_by_tag": lambda a: a.get_usage_by_tag(),
    "get_endpoint_metrics": lambda a: a.get_endpoint_metrics("e1", "day", "m"),
    "get_account_metrics": lambda a: a.get_account_metrics("day", "m"),
    "get_endpoint_logs": lambda a: a.get_endpoint_logs("e1", "a", "b"),
    "get_log_details": lambda a: a.get_log_details("e1", "r1"),
}


@pytest.mark.parametrize("op,body,message", DECODE_FAILURES,
                         ids=[f"{op}-{i}" for i, (op, _, _) in enumerate(DECODE_FAILURES)])
async def test_body_that_is_no_valid_record_fails_whole(server, admin, op, body, message):
    server.reply(200, body)
    with pytest.raises(DecodeError) as info:
        await CALLS[op](admin)
    assert str(info.value) == f"Failed to decode response: {message}\nBody: {body}"
    assert info.value.body == body


class Index:
    def __index__(self):
        return 7


# (call, exception, message or None where the host words it)
CALL_FAILURES = [
    (lambda a: a.get_usage(1.5), TypeError,
     "argument 'start_time': 'float' object cannot be interpreted as an integer"),
    (lambda a: a.get_usage_by_tag(None, "5"), TypeError,
     "argument 'end_time': 'str' object cannot be interpreted as an integer"),
    (lambda a: a.get_usage_by_chain(2 ** 63), OverflowError, None),
    (lambda a: a.get_usage(1, 2, 3), TypeError,
     "AdminApiClient.get_usage() takes from 0 to 2 positional arguments but 3 were given"),
    (lambda a: a.get_usage_by_method(start=1), TypeError,
     "AdminApiClient.get_usage_by_method() got an unexpected keyword argument 'start'"),
    (lambda a: a.get_endpoint_metrics("e1", "day"), TypeError,
     "AdminApiClient.get_endpoint_metrics() missing 1 required positional argument: 'metric'"),
    (lambda a: a.get_endpoint_metrics("e1", None, "m"), TypeError,
     "argument 'period': 'NoneType' object cannot be cast as 'str'"),
    (lambda a: a.get_account_metrics(5, "m"), TypeError, "argument 'period': 'int' object cannot be cast as 'str'"),
    (lambda a: a.get_account_metrics("day", "m", percentile=b"p95"), TypeError,
     "argument 'percentile': 'bytes' object cannot be cast as 'str'"),
    (lambda a: a.get_endpoint_logs("e1", "a", "b", include_details=1), TypeError,
     "argument 'include_details': 'int' object cannot be cast as 'bool'"),
    (lambda a: a.get_endpoint_logs("e1", "a", "b", limit=2 ** 31), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda a: a.get_endpoint_logs("e1", "a", "b", next_at=3), TypeError,
     "argument 'next_at': 'int' object cannot be cast as 'str'"),
    (lambda a: a.get_log_details("e1"), TypeError,
     "AdminApiClient.get_log_details() missing 1 required positional argument: 'request_id'"),
    (lambda a: a.get_endpoint_metrics("..", "day", "m"), ValueError,
     "argument 'id': a path segment must not be empty, \".\" or \"..\""),
    (lambda a: a.get_endpoint_logs("", "a", "b"), ValueError,
     "argument 'id': a path segment must not be empty, \".\" or \"..\""),
    (lambda a: a.get_log_details(".", "r1"), ValueError,
     "argument 'id': a path segment must not be empty, \".\" or \"..\""),
]


@pytest.mark.parametrize("call,exc,message", CALL_FAILURES, ids=range(len(CALL_FAILURES)))
def test_bad_arguments_raise_at_call_time(server, admin, call, exc, message):
    with pytest.raises(exc) as info:
        call(admin)
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message
    assert server.requests == []


async def test_integers_by_index_and_extremes_are_sent(server, admin):
    server.reply(200, "{}")
    await admin.get_usage(Index(), I64_MIN)
    await admin.get_endpoint_logs("e1", "a", "b", limit=-2 ** 31, include_details=True)
    sent = server.wait_for_requests(2)
    assert [r.target for r in sent] == [
        "/v0/usage/rpc?start_time=7&end_time=-9223372036854775808",
        "/v0/endpoints/e1/logs?from=a&to=b&include_details=true&limit=-2147483648"]


async def fetch(server, call, body):
    """`call()` answered with `body`: the reply is scripted before the request is made."""
    server.reply(200, body)
    return await call()


METRICS_BODY = '{"data":[{"data":[[60,12]],"tag":"eth_call"}]}'
TAGS_BODY = '{"data":{"tags":[{"tag_id":1,"label":"x","credits_used":1,"requests":2}]}}'
LOGS_BODY = '{"data":[{"timestamp":"t","url":"u","details":{"request":"{}"}}]}'
ENDPOINTS_BODY = '{"data":{"endpoints":[{"name":"a","credits_used":1,"methods_breakdown":[["m",2,null,null,null]]}]}}'

# (reply, row taken from the result, property, value, stored value or the (exception, message) it raises)
SETTERS = [
    ("metrics", "data", [[1, 2], (3, 4)], [[1, 2], [3, 4]]),
    ("metrics", "data", (), []),
    ("metrics", "data", [[1.5]], (TypeError, "argument 'data': 'float' object cannot be interpreted as an integer")),
    ("metrics", "data", [[2 ** 63]], (OverflowError, None)),
    ("metrics", "data", "ab", (TypeError,
                               "argument 'data': 'str' object cannot be converted to a list: a string is not "
                               "accepted as a list")),
    ("metrics", "data", [["a"]], (TypeError,
                                  "argument 'data': 'str' object cannot be interpreted as an integer")),
    ("metrics", "data", [5], (TypeError, "argument 'data': 'int' object cannot be cast as 'Sequence'")),
    ("metrics", "tag", None, (TypeError, "argument 'tag': 'NoneType' object cannot be cast as 'str'")),
    ("tags", "tag_id", None, None),
    ("tags", "tag_id", 2 ** 31, (OverflowError, "out of range integral type conversion attempted")),
    ("tags", "requests", None, (TypeError,
                                "argument 'requests': 'NoneType' object cannot be interpreted as an integer")),
    ("tags", "credits_used", True, 1),
    ("logs", "url", None, None),
    ("logs", "status", -2 ** 31, -2 ** 31),
    ("logs", "timestamp", None, (TypeError, "argument 'timestamp': 'NoneType' object cannot be cast as 'str'")),
    ("endpoints", "methods_breakdown", [1], (TypeError,
                                             "argument 'methods_breakdown': 'int' object cannot be cast as "
                                             "'MethodUsage'")),
    ("endpoints", "methods_breakdown", None, (TypeError,
                                              "argument 'methods_breakdown': 'NoneType' object cannot be cast as "
                                              "'Sequence'")),
    ("endpoints", "credits_used", 7.5, (TypeError,
                                        "argument 'credits_used': 'float' object cannot be interpreted as an "
                                        "integer")),
]


async def first_row(server, admin, kind):
    if kind == "metrics":
        return (await fetch(server, lambda: admin.get_endpoint_metrics("e1", "d", "m"), METRICS_BODY)).data[0]
    if kind == "tags":
        return (await fetch(server, lambda: admin.get_usage_by_tag(), TAGS_BODY)).data.tags[0]
    if kind == "logs":
        return (await fetch(server, lambda: admin.get_endpoint_logs("e1", "a", "b"), LOGS_BODY)).data[0]
    return (await fetch(server, lambda: admin.get_usage_by_endpoint(), ENDPOINTS_BODY)).data.endpoints[0]


@pytest.mark.parametrize("kind,prop,value,outcome", SETTERS, ids=[f"{k}-{p}-{i}" for i, (k, p, _, _) in
                                                                 enumerate(SETTERS)])
async def test_property_setters(server, admin, kind, prop, value, outcome):
    row = await first_row(server, admin, kind)
    before = plain(getattr(row, prop))
    if isinstance(outcome, tuple):
        exc, message = outcome
        with pytest.raises(exc) as info:
            setattr(row, prop, value)
        assert type(info.value) is exc
        if message is not None:
            assert str(info.value) == message
        assert plain(getattr(row, prop)) == before
    else:
        setattr(row, prop, value)
        assert plain(getattr(row, prop)) == outcome
    with pytest.raises(AttributeError) as info:
        delattr(row, prop)
    assert str(info.value) == "can't delete attribute"


async def test_values_read_and_stored_are_copies(server, admin):
    resp = await fetch(server, lambda: admin.get_endpoint_metrics("e1", "d", "m"), METRICS_BODY)
    first, second = resp.data, resp.data
    assert first is not second
    first[0].tag = "changed"
    assert plain(resp.data) == plain(second) == [rec("EndpointMetric", data=[[60, 12]], tag="eth_call")]

    usage = await fetch(server, lambda: admin.get_usage_by_endpoint(), ENDPOINTS_BODY)
    payload = usage.data
    row = payload.endpoints[0]
    breakdown = row.methods_breakdown
    breakdown[0].credits_used = 50
    row.methods_breakdown = (breakdown[0], breakdown[0])
    breakdown[0].credits_used = 60
    assert [m.credits_used for m in row.methods_breakdown] == [50, 50]
    assert usage.data.endpoints[0].methods_breakdown[0].credits_used == 2

    tags = await fetch(server, lambda: admin.get_usage_by_tag(), TAGS_BODY)
    new_payload = tags.data
    tags.data = None
    assert tags.data is None
    tags.data = new_payload
    new_payload.start_time = 5
    assert tags.data.start_time is None
    with pytest.raises(TypeError) as info:
        usage.data = new_payload
    assert str(info.value) == "argument 'data': 'UsageByTagData' object cannot be cast as 'UsageByEndpointData'"


CLASSES = [
    "GetUsageRequest", "UsageData", "GetUsageResponse", "EndpointUsage", "MethodUsage", "ChainUsage",
    "UsageByEndpointData", "GetUsageByEndpointResponse", "UsageByMethodData", "GetUsageByMethodResponse",
    "UsageByChainData", "GetUsageByChainResponse", "GetEndpointLogsRequest", "LogDetails", "EndpointLog",
    "GetEndpointLogsResponse", "GetLogDetailsResponse", "GetEndpointMetricsRequest", "GetAccountMetricsRequest",
    "EndpointMetric", "GetEndpointMetricsResponse", "GetAccountMetricsResponse", "TagUsage", "UsageByTagData",
    "GetUsageByTagResponse",
]


def test_classes_are_registered_in_order_without_constructor():
    registered = [n for n in _core.__all__ if n in CLASSES]
    assert registered == CLASSES
    for name in CLASSES:
        cls = getattr(_core, name)
        assert cls.__text_signature__ is None
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


@pytest.mark.parametrize("cls,doc,props", [
    ("GetUsageRequest",
     "Parameters for the account usage methods (`get_usage`, `get_usage_by_*`).\n"
     "Both bounds are optional; omit for account-to-date totals.", ["start_time", "end_time"]),
    ("EndpointUsage", "Per-endpoint usage row.",
     ["name", "chain", "network", "status", "credits_used", "label", "methods_breakdown", "requests"]),
    ("GetEndpointLogsRequest", "Parameters for `get_endpoint_logs`.",
     ["from", "to", "include_details", "limit", "next_at"]),
    ("EndpointMetric", "A single metric series, consisting of a descriptive tag and timestamped data points.",
     ["data", "tag"]),
    ("GetAccountMetricsRequest", "Parameters for `get_account_metrics`.", ["period", "metric", "percentile"]),
    ("GetLogDetailsResponse", "Response from `get_log_details`.", ["data"]),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_class_docstring_and_property_order(cls, doc, props):
    t = getattr(_core, cls)
    assert t.__doc__ == doc
    assert property_names(t) == props


@pytest.mark.parametrize("cls,prop,doc", [
    ("UsageData", "credits_remaining", "Credits still available, when the plan has a finite limit."),
    ("GetUsageByChainResponse", "error", "Error message when the request did not succeed."),
    ("MethodUsage", "archive", "Whether the call required an archival node."),
    ("TagUsage", "credits_used", "Credits consumed by endpoints with this tag."),
    ("GetEndpointLogsResponse", "next_at", "Cursor for the next page; `None` when there are no more entries."),
    ("LogDetails", "request", "JSON-encoded request body (truncated at 2KB)."),
    ("GetAccountMetricsResponse", "data", "Metric series returned for the account."),
    ("GetEndpointMetricsRequest", "metric",
     "Metric name (e.g. `method_calls_over_time`, `response_status_breakdown`)."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_property_docstrings(cls, prop, doc):
    assert vars(getattr(_core, cls))[prop].__doc__ == doc


@pytest.mark.parametrize("name,signature,doc", [
    ("get_usage", "($self, start_time=None, end_time=None)",
     "Returns account RPC usage totals for an optional time range. The\n"
     "response includes `credits_used`, `credits_remaining`, the account\n"
     "`limit`, any `overages`, and the queried time window."),
    ("get_usage_by_tag", "($self, start_time=None, end_time=None)",
     "Returns RPC usage grouped by endpoint tag over an optional time range.\n"
     "Each entry includes the tag id, label, credits consumed, and request\n"
     "count."),
    ("get_endpoint_logs", "($self, id, from_time, to_time, include_details=None, limit=None, next_at=None)",
     "Returns activity logs for a specific endpoint. Supports filtering by\n"
     "timestamp range and pagination. Each log entry includes timestamp,\n"
     "HTTP method, network, status code, and error data; full request/response\n"
     "bodies can be included when requested."),
    ("get_log_details", "($self, id, request_id)",
     "Returns the raw request and response payloads for a specific log entry\n"
     "on an endpoint, identified by request UUID. Both payloads are\n"
     "JSON-encoded strings and are truncated at 2KB."),
    ("get_endpoint_metrics", "($self, id, period, metric)",
     "Returns time-series metrics for a specific endpoint. Requires a\n"
     "`period` (`hour`, `day`, `week`, or `month`) and a metric type such as\n"
     "`method_calls_over_time` or `response_status_breakdown`."),
    ("get_account_metrics", "($self, period, metric, percentile=None)",
     "Returns aggregated metrics across all endpoints on the account. Accepts\n"
     "a `period` (`hour`, `day`, `week`, or `month`) and a metric type such\n"
     "as `method_calls_over_time` or `credits_over_time`."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_method_signature_and_docstring(name, signature, doc):
    method = getattr(_core.AdminApiClient, name)
    assert (method.__text_signature__, method.__doc__) == (signature, doc)
