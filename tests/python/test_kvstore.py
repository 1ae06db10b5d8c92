"""Key-value store operations on sets and lists: the request each call sends, the record it resolves to (two of
them out of a `data` envelope), how bodies that do not decode fail, and the argument errors raised at the call."""

import json

import pytest
from trelvane_sdk import _core
from trelvane_sdk._core import ApiError, DecodeError, GetListData, GetListResponse, GetSetsResponse, KvSetEntry, \
    ListContainsItemResponse

from helpers import Case, plain, rec, run_case, property_names

KV = "/kv/rest/v1/"


def page(cls, inner, cursor):
    return rec(cls, data=inner, cursor=cursor)


CASES = [
    Case("create_set", lambda k: k.create_set("a/b?c", "v\n\u00e9"), "not json", "POST", KV + "sets",
         b'{"key":"a/b?c","value":"v\\n\xc3\xa9"}', None, status=201),
    Case("get_sets_no_arguments", lambda k: k.get_sets(),
         '{"data":[{"key":"k1","value":"v1","ttl":{"deep":[1]}},["k2",""]],"cursor":"next"}',
         "GET", KV + "sets?", b"",
         rec("GetSetsResponse", data=[rec("KvSetEntry", key="k1", value="v1"), rec("KvSetEntry", key="k2", value="")],
             cursor="next")),
    Case("get_sets_limit_and_cursor", lambda k: k.get_sets(limit=10, cursor="a b&c"), '{"data":[],"cursor":""}',
         "GET", KV + "sets?limit=10&cursor=a+b%26c", b"", rec("GetSetsResponse", data=[], cursor="")),
    Case("get_sets_cursor_only", lambda k: k.get_sets(cursor="c1"), ' {"cursor":"","data":[]}\n',
         "GET", KV + "sets?cursor=c1", b"", rec("GetSetsResponse", data=[], cursor="")),
    Case("get_set_reserved_characters", lambda k: k.get_set("a/b?c#d%41 \u00e9"),
         '{"error":"ignored","data":{"value":"v"}}',
         "GET", KV + "sets/a%2Fb%3Fc%23d%2541%20%C3%A9", b"", rec("GetSetResponse", value="v")),
    Case("get_set_array_envelope", lambda k: k.get_set("..k"), '[["v"]]',
         "GET", KV + "sets/..k", b"", rec("GetSetResponse", value="v")),
    Case("bulk_sets_no_arguments", lambda k: k.bulk_sets(), "", "POST", KV + "sets/bulk", b"{}", None, status=204),
    Case("bulk_sets_both", lambda k: k.bulk_sets({"k/1": "v"}, ("k2",)), "", "POST", KV + "sets/bulk",
         b'{"add_sets":{"k/1":"v"},"delete_sets":["k2"]}', None),
    Case("bulk_sets_empty_containers", lambda k: k.bulk_sets(add_sets={}, delete_sets=[]), "", "POST",
         KV + "sets/bulk", b'{"add_sets":{},"delete_sets":[]}', None),
    Case("delete_set", lambda k: k.delete_set("a#b"), "{broken", "DELETE", KV + "sets/a%23b", b"", None),
    Case("create_list", lambda k: k.create_list("l?1", ("b", "a", "b")), "", "POST", KV + "lists",
         b'{"key":"l?1","items":["b","a","b"]}', None),
    Case("create_list_empty", lambda k: k.create_list(key="l", items=[]), "", "POST", KV + "lists",
         b'{"key":"l","items":[]}', None),
    Case("get_lists", lambda k: k.get_lists(), '{"data":{"keys":["l1","l2"]},"cursor":"c"}',
         "GET", KV + "lists?", b"", page("GetListsResponse", rec("GetListsData", keys=["l1", "l2"]), "c")),
    Case("get_lists_negative_limit", lambda k: k.get_lists(limit=-1), '[[[]],""]',
         "GET", KV + "lists?limit=-1", b"", page("GetListsResponse", rec("GetListsData", keys=[]), "")),
    Case("get_list", lambda k: k.get_list("l/x", limit=0, cursor=""), '[{"items":["x"]},"c2"]',
         "GET", KV + "lists/l%2Fx?limit=0&cursor=", b"", page("GetListResponse", rec("GetListData", items=["x"]), "c2")),
    Case("get_list_bool_limit", lambda k: k.get_list("l", True), '{"data":{"items":[]},"cursor":""}',
         "GET", KV + "lists/l?limit=1", b"", page("GetListResponse", rec("GetListData", items=[]), "")),
    Case("update_list_key_only", lambda k: k.update_list("l"), "", "PATCH", KV + "lists/l", b"{}", None),
    Case("update_list", lambda k: k.update_list("l", remove_items=["y"], add_items=["x/"]), "",
         "PATCH", KV + "lists/l", b'{"add_items":["x/"],"remove_items":["y"]}', None),
    Case("add_list_item", lambda k: k.add_list_item("l l", "it\"em"), "", "POST", KV + "lists/l%20l/items",
         b'{"item":"it\\"em"}', None),
    Case("list_contains_item", lambda k: k.list_contains_item("l", "a/../b?#"), '{"data":{"exists":false}}',
         "GET", KV + "lists/l/contains/a%2F..%2Fb%3F%23", b"", rec("ListContainsItemResponse", exists=False)),
    Case("delete_list_item", lambda k: k.delete_list_item("\u00e9", "%2F"), "", "DELETE",
         KV + "lists/%C3%A9/items/%252F", b"", None, status=204),
    Case("delete_list", lambda k: k.delete_list("l"), "", "DELETE", KV + "lists/l", b"", None),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
async def test_operation_request_and_result(server, clients, case):
    await run_case(server, clients.kvstore, case)


OPS_IN_ORDER = ["create_set", "get_sets", "get_set", "bulk_sets", "delete_set", "create_list", "get_lists",
                "get_list", "update_list", "add_list_item", "list_contains_item", "delete_list_item", "delete_list"]


def test_every_operation_has_a_case_and_the_method_table_is_in_order():
    ops = [n for n, d in vars(_core.KvStoreApiClient).items() if callable(d) and not n.startswith("_")]
    assert ops == OPS_IN_ORDER
    assert {c.call.__code__.co_names[0] for c in CASES} == set(OPS_IN_ORDER)


async def test_bulk_sets_sends_every_entry_once(server, clients):
    server.reply(200, "")
    add = {f"k{i}": f"v{i}" for i in range(20)}
    await clients.kvstore.bulk_sets(add_sets=add)
    [sent] = server.wait_for_requests(1)
    assert sent.body.startswith(b'{"add_sets":{') and sent.body.count(b'"k') == 20
    assert json.loads(sent.body) == {"add_sets": add}


def decode_error(message, body):
    return f"Failed to decode response: {message}\nBody: {body}"


@pytest.mark.parametrize("call,body,message", [
    # the envelope of get_set and list_contains_item
    (lambda k: k.get_set("k"), '{"value":"v"}', "missing field `data` at line 1 column 13"),
    (lambda k: k.get_set("k"), '{"error":"not found"}', "missing field `data` at line 1 column 21"),
    (lambda k: k.get_set("k"), '{"data":null}',
     "invalid type: null, expected struct GetSetResponse at line 1 column 12"),
    (lambda k: k.get_set("k"), '{"data":{"value":"a"},"data":{"value":"b"}}',
     "duplicate field `data` at line 1 column 28"),
    (lambda k: k.get_set("k"), "[]", "invalid length 0, expected struct ApiResponse with 1 element at line 1 column 2"),
    (lambda k: k.get_set("k"), '{"data":{}}', "missing field `value` at line 1 column 10"),
    (lambda k: k.list_contains_item("l", "i"), '{"data":{"exists":1}}',
     "invalid type: integer `1`, expected a boolean at line 1 column 19"),
    (lambda k: k.list_contains_item("l", "i"), '{"exists":true}', "missing field `data` at line 1 column 15"),
    # the pages
    (lambda k: k.get_sets(), '{"data":[]}', "missing field `cursor` at line 1 column 11"),
    (lambda k: k.get_sets(), '{"data":[],"cursor":null}', "invalid type: null, expected a string at line 1 column 24"),
    (lambda k: k.get_sets(), "{}", "missing field `data` at line 1 column 2"),
    (lambda k: k.get_sets(), "[[]]", "invalid length 1, expected struct GetSetsResponse with 2 elements at line 1 column 4"),
    (lambda k: k.get_sets(), "[]", "invalid length 0, expected struct GetSetsResponse with 2 elements at line 1 column 2"),
    (lambda k: k.get_sets(), '{"data":[],"cursor":""} {}', "trailing characters at line 1 column 25"),
    (lambda k: k.get_sets(), "{", "EOF while parsing an object at line 1 column 1"),
    (lambda k: k.get_lists(), '{"data":null,"cursor":""}',
     "invalid type: null, expected struct GetListsData at line 1 column 12"),
    (lambda k: k.get_list("l"), '{"cursor":"","data":{"items":"x"}}',
     "invalid type: string \"x\", expected a sequence at line 1 column 32"),
], ids=["bare-payload", "error-only", "data-null", "data-twice", "empty-array", "inner-missing", "exists-int",
        "list-bare-payload", "no-cursor", "cursor-null", "empty-object", "short-array", "empty-page-array",
        "trailing-value", "cut-off", "lists-data-null", "items-string"])
async def test_body_that_does_not_decode(server, clients, call, body, message):
    server.reply(200, body)
    with pytest.raises(DecodeError) as e:
        await call(clients.kvstore)
    assert str(e.value) == decode_error(message, body)
    assert e.value.body == body


@pytest.mark.parametrize("call,status,body", [
    (lambda k: k.get_sets(), 500, "<html>oops"),
    (lambda k: k.get_set("k"), 404, '{"data":{"value":"v"}}'),
    (lambda k: k.delete_set("k"), 404, '{"error":"no such set"}'),
    (lambda k: k.update_list("l", add_items=["x"]), 302, ""),
], ids=["record-500", "envelope-404", "unit-404", "unit-302"])
async def test_status_outside_2xx_is_an_api_error(server, clients, call, status, body):
    server.reply(status, body)
    with pytest.raises(ApiError) as e:
        await call(clients.kvstore)
    assert (e.value.status, e.value.body, str(e.value)) == (status, body, f"API error (status {status}): {body}")


async def test_invalid_utf8_reaches_the_error_body_replaced(server, clients):
    server.reply(400, b"bad \xff\xfe end")
    with pytest.raises(ApiError) as e:
        await clients.kvstore.delete_list("l")
    assert e.value.body == "bad \ufffd\ufffd end"
    server.reply(200, b'{"data":{"value":"\xc3"}')
    with pytest.raises(DecodeError) as e:
        await clients.kvstore.get_set("k")
    assert e.value.body == '{"data":{"value":"\ufffd"}'


@pytest.mark.parametrize("call,exc,message", [
    (lambda k: k.create_list("l", "ab"), TypeError,
     "argument 'items': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    (lambda k: k.create_list("l", None), TypeError, "argument 'items': 'NoneType' object cannot be cast as 'Sequence'"),
    (lambda k: k.create_list("l", ["a", 1]), TypeError, "argument 'items': 'int' object cannot be cast as 'str'"),
    (lambda k: k.bulk_sets(add_sets={"k": 1}), TypeError, "argument 'add_sets': 'int' object cannot be cast as 'str'"),
    (lambda k: k.bulk_sets(add_sets=[("k", "v")]), TypeError,
     "argument 'add_sets': 'list' object cannot be cast as 'dict'"),
    (lambda k: k.bulk_sets(delete_sets="k"), TypeError,
     "argument 'delete_sets': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    (lambda k: k.update_list("l", remove_items={"x"}), TypeError,
     "argument 'remove_items': 'set' object cannot be cast as 'Sequence'"),
    (lambda k: k.get_sets(limit=1.5), TypeError, "argument 'limit': 'float' object cannot be interpreted as an integer"),
    (lambda k: k.add_list_item(1, 2), TypeError, "argument 'key': 'int' object cannot be cast as 'str'"),
    (lambda k: k.add_list_item(1), TypeError,
     "KvStoreApiClient.add_list_item() missing 1 required positional argument: 'item'"),
    (lambda k: k.get_list("l", 1, None, 2), TypeError,
     "KvStoreApiClient.get_list() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda k: k.create_set("k", value="v", val="v"), TypeError,
     "KvStoreApiClient.create_set() got an unexpected keyword argument 'val'"),
    (lambda k: k.get_set(""), ValueError, "argument 'key': a path segment must not be empty, \".\" or \"..\""),
    (lambda k: k.get_list(".", limit=1), ValueError, "argument 'key': a path segment must not be empty, \".\" or \"..\""),
    (lambda k: k.delete_list_item("l", ".."), ValueError,
     "argument 'item': a path segment must not be empty, \".\" or \"..\""),
    (lambda k: k.list_contains_item("..", ""), ValueError,
     "argument 'key': a path segment must not be empty, \".\" or \"..\""),
], ids=["items-str", "items-none", "items-element", "add_sets-value", "add_sets-list", "delete_sets-str",
        "remove_items-set", "limit-float", "key-before-item", "missing-item", "surplus-positional",
        "unknown-keyword", "empty-key", "dot-key", "dotdot-item", "dotdot-key-first"])
def test_argument_errors_are_raised_at_the_call(server, clients, call, exc, message):
    with pytest.raises(exc) as e:
        call(clients.kvstore)
    assert type(e.value) is exc and str(e.value) == message
    assert server.requests == []


def test_out_of_range_limit_and_unencodable_text_are_raised_unwrapped(clients):
    with pytest.raises(OverflowError) as e:
        clients.kvstore.get_list("l", limit=2**63)
    assert not str(e.value).startswith("argument")
    with pytest.raises(UnicodeEncodeError):
        clients.kvstore.get_set("\ud800")


CLASSES = [
    ("KvSetEntry", "(key, value)", "A single key/value entry returned by `get_sets`.", ["key", "value"]),
    ("GetSetsResponse", "(data, cursor)", "Response from `get_sets`.", ["data", "cursor"]),
    ("GetSetResponse", "(value)", "Response from `get_set`.", ["value"]),
    ("GetListsData", "(keys)", "Inner data for `get_lists` responses.", ["keys"]),
    ("GetListsResponse", "(data, cursor)", "Response from `get_lists`.", ["data", "cursor"]),
    ("GetListData", "(items)", "Inner data for `get_list` responses.", ["items"]),
    ("GetListResponse", "(data, cursor)", "Response from `get_list`.", ["data", "cursor"]),
    ("ListContainsItemResponse", "(exists)", "Response from `list_contains_item`.", ["exists"]),
]


@pytest.mark.parametrize("name,sig,doc,props", CLASSES, ids=[c[0] for c in CLASSES])
def test_result_class_signature_docstring_and_properties(name, sig, doc, props):
    cls = getattr(_core, name)
    assert (cls.__text_signature__, cls.__doc__) == (sig, doc)
    assert property_names(cls) == props


def test_result_classes_convert_and_copy():
    entry = KvSetEntry("k", value="v")
    page = GetSetsResponse((entry,), "")
    entry.value = "changed"
    first = page.data
    assert plain(first) == [rec("KvSetEntry", key="k", value="v")] and first[0] is not page.data[0]
    listed = GetListResponse(GetListData(("a", "b")), cursor="c")
    listed.data.items.append("x")
    assert listed.data.items == ["a", "b"]
    assert ListContainsItemResponse(exists=True).exists is True
    with pytest.raises(TypeError, match=r"^argument 'exists': 'int' object cannot be cast as 'bool'$"):
        ListContainsItemResponse(1)
    with pytest.raises(TypeError, match=r"^argument 'items': "):
        GetListData("ab")
    with pytest.raises(TypeError, match=r"^argument 'data': 'GetListData' object cannot be cast as 'GetListsData'$"):
        _core.GetListsResponse(GetListData([]), "")
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del entry.key


@pytest.mark.parametrize("name,signature,doc", [
    ("get_sets", "($self, limit=None, cursor=None)",
     "Returns a paginated page of key/value entries from the store. Use the\n"
     "response `cursor` to fetch subsequent pages."),
    ("bulk_sets", "($self, add_sets=None, delete_sets=None)",
     "Adds and removes multiple sets in a single request. Either `add_sets`,\n"
     "`delete_sets`, or both may be supplied."),
    ("get_list", "($self, key, limit=None, cursor=None)",
     "Returns a paginated page of items from the list identified by `key`.\n"
     "Use the response `cursor` to fetch subsequent pages."),
    ("update_list", "($self, key, add_items=None, remove_items=None)",
     "Updates an existing list by adding and/or removing items in a single\n"
     "operation. Either `add_items`, `remove_items`, or both may be supplied."),
    ("list_contains_item", "($self, key, item)", "Checks whether the specified list contains the given item."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_method_signature_and_docstring(name, signature, doc):
    method = getattr(_core.KvStoreApiClient, name)
    assert (method.__text_signature__, method.__doc__) == (signature, doc)
