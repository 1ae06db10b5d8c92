"""Account tags and bulk endpoint operations: the request each call sends, the envelope it resolves to, the
refusal of an empty id list, the readers' failures and the record classes as Python sees them."""

import asyncio

import pytest
from trelvane_sdk import _core
from trelvane_sdk._core import ApiError, ConfigError, DecodeError

from helpers import Case, plain, rec, run_case, property_names


def tag(id, label, usage_count):
    return rec("AccountTag", id=id, label=label, usage_count=usage_count)


def result(id, success):
    return rec("BulkOperationResult", id=id, success=success)


def summary(cls, total, updated, failed, results=(), **extra):
    return rec(cls, total=total, updated_count=updated, failed_count=failed, results=list(results), **extra)


CASES = [
    Case("list_tags", lambda a: a.list_tags(),
         '{"data":{"tags":[{"id":1,"label":"prod","usage_count":3,"color":"red"},[2,"idle",0]]}}',
         "GET", "/v0/endpoints/tags", b"",
         rec("ListTagsResponse", data=rec("ListTagsData", tags=[tag(1, "prod", 3), tag(2, "idle", 0)]), error=None)),
    Case("list_tags_empty_payload", lambda a: a.list_tags(), '{"data":{}}',
         "GET", "/v0/endpoints/tags", b"", rec("ListTagsResponse", data=rec("ListTagsData", tags=[]), error=None)),
    Case("list_tags_error_text", lambda a: a.list_tags(), '{"data":null,"error":"denied"}',
         "GET", "/v0/endpoints/tags", b"", rec("ListTagsResponse", data=None, error="denied")),
    Case("rename_tag", lambda a: a.rename_tag(7, 'a "b" \\c'),
         '{"data":{"id":7,"label":"a \\"b\\" \\\\c","usage_count":2}}',
         "PATCH", "/v0/endpoints/tags/7", b'{"label":"a \\"b\\" \\\\c"}',
         rec("RenameTagResponse", data=tag(7, 'a "b" \\c', 2), error=None)),
    Case("rename_tag_keywords_empty_label", lambda a: a.rename_tag(label="", id=2147483647), "[null,\"taken\"]",
         "PATCH", "/v0/endpoints/tags/2147483647", b'{"label":""}',
         rec("RenameTagResponse", data=None, error="taken")),
    Case("delete_account_tag", lambda a: a.delete_account_tag(-1), '{"data":{"success":false}}',
         "DELETE", "/v0/endpoints/tags/-1", b"",
         rec("DeleteAccountTagResponse", data=rec("DeleteAccountTagData", success=False), error=None)),
    Case("bulk_update_endpoint_status",
         lambda a: a.bulk_update_endpoint_status(("e1", "", "e1"), "stopped"),
         '{"data":{"total":3,"updated_count":1,"failed_count":2,'
         '"results":[{"id":"e1","success":true},["",false]]}}',
         "POST", "/v0/endpoints/bulk/status", b'{"ids":["e1","","e1"],"status":"stopped"}',
         rec("BulkUpdateEndpointStatusResponse",
             data=summary("BulkUpdateEndpointStatusData", 3, 1, 2, [result("e1", True), result("", False)]),
             error=None)),
    Case("bulk_add_tag", lambda a: a.bulk_add_tag(label="new", ids=["e1"]),
         '{"data":{"total":1,"updated_count":1,"failed_count":0,"tag":{"tag_id":9,"label":"new"}},"error":"slow"}',
         "POST", "/v0/endpoints/bulk/tags", b'{"ids":["e1"],"label":"new"}',
         rec("BulkAddTagResponse",
             data=summary("BulkAddTagData", 1, 1, 0, tag=rec("BulkTag", tag_id=9, label="new")), error="slow")),
    Case("bulk_remove_tag", lambda a: a.bulk_remove_tag(["e1", "e2"], -1), '{"data":[2,0,2]}',
         "DELETE", "/v0/endpoints/bulk/tags", b'{"ids":["e1","e2"],"tag_id":-1}',
         rec("BulkRemoveTagResponse", data=summary("BulkRemoveTagData", 2, 0, 2), error=None)),
    Case("bulk_remove_tag_empty_envelope", lambda a: a.bulk_remove_tag(["e1"], 0), "{}",
         "DELETE", "/v0/endpoints/bulk/tags", b'{"ids":["e1"],"tag_id":0}',
         rec("BulkRemoveTagResponse", data=None, error=None)),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
async def test_operation_request_and_result(server, admin, case):
    await run_case(server, admin, case)


@pytest.mark.parametrize("name,call", [
    ("bulk_update_endpoint_status", lambda a: a.bulk_update_endpoint_status([], "active")),
    ("bulk_add_tag", lambda a: a.bulk_add_tag((), "x")),
    ("bulk_remove_tag", lambda a: a.bulk_remove_tag([], 5)),
])
async def test_bulk_operation_refuses_an_empty_id_list_on_await(server, admin, name, call):
    server.reply(200, "{}")
    future = call(admin)
    assert isinstance(future, asyncio.Future)
    with pytest.raises(ConfigError) as info:
        await future
    assert str(info.value) == f"Configuration error: {name} requires at least one id"
    assert server.requests == []


@pytest.mark.parametrize("call,exc,message", [
    # conversion comes before the refusal: an empty list with a bad second argument fails at the call
    (lambda a: a.bulk_remove_tag([], 2 ** 31), OverflowError, "out of range integral type conversion attempted"),
    (lambda a: a.bulk_add_tag([], None), TypeError, "argument 'label': 'NoneType' object cannot be cast as 'str'"),
    (lambda a: a.bulk_update_endpoint_status("e1", "active"), TypeError,
     "argument 'ids': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    (lambda a: a.bulk_update_endpoint_status(["e1", 2], "active"), TypeError,
     "argument 'ids': 'int' object cannot be cast as 'str'"),
    (lambda a: a.bulk_add_tag({"e1"}, "x"), TypeError, "argument 'ids': 'set' object cannot be cast as 'Sequence'"),
    (lambda a: a.rename_tag(7, None), TypeError, "argument 'label': 'NoneType' object cannot be cast as 'str'"),
    (lambda a: a.rename_tag("7", "x"), TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda a: a.delete_account_tag(2 ** 31), OverflowError, "out of range integral type conversion attempted"),
    (lambda a: a.delete_account_tag(), TypeError, None),
    (lambda a: a.list_tags(1), TypeError, None),
], ids=["overflow-before-refusal", "label-none-before-refusal", "ids-str", "ids-element", "ids-set",
        "label-none", "id-str", "id-overflow", "id-missing", "list-tags-argument"])
def test_arguments_are_refused_at_the_call(server, admin, call, exc, message):
    with pytest.raises(exc) as info:
        call(admin)
    if message is not None:
        assert str(info.value) == message
    assert server.requests == []


def decode_error(reason):
    return f"Failed to decode response: {reason}\nBody: "


@pytest.mark.parametrize("call,body,reason", [
    (lambda a: a.list_tags(), "5", "invalid type: integer `5`, expected struct ListTagsResponse at line 1 column 1"),
    (lambda a: a.list_tags(), '{"data":{"tags":null}}', "invalid type: null, expected a sequence at line 1 column 20"),
    (lambda a: a.list_tags(), '{"data":{"tags":[{"id":1,"label":"a"}]}}',
     "missing field `usage_count` at line 1 column 37"),
    (lambda a: a.list_tags(), '{"data":{"tags":[{"id":2147483648,"label":"a","usage_count":0}]}}',
     "invalid value: integer `2147483648`, expected i32 at line 1 column 33"),
    (lambda a: a.list_tags(), '{"data":{"tags":[[1,"a"]]}}',
     "invalid length 2, expected struct AccountTag with 3 elements at line 1 column 24"),
    (lambda a: a.rename_tag(1, "x"), '{"data":"a"}',
     "invalid type: string \"a\", expected struct AccountTag at line 1 column 11"),
    (lambda a: a.delete_account_tag(1), '{"data":{}}', "missing field `success` at line 1 column 10"),
    (lambda a: a.bulk_add_tag(["e"], "x"), '{"data":{"total":1,"updated_count":1,"failed_count":0}}',
     "missing field `tag` at line 1 column 54"),
    (lambda a: a.bulk_add_tag(["e"], "x"), '{"data":{"updated_count":1,"failed_count":0}}',
     "missing field `total` at line 1 column 44"),
    (lambda a: a.bulk_add_tag(["e"], "x"), '{"data":{"total":1,"updated_count":1,"failed_count":0,"tag":null}}',
     "invalid type: null, expected struct BulkTag at line 1 column 64"),
    (lambda a: a.bulk_add_tag(["e"], "x"), '{"data":[1,1,0,[]]}',
     "invalid length 4, expected struct BulkAddTagData with 5 elements at line 1 column 18"),
    (lambda a: a.bulk_add_tag(["e"], "x"), '{"data":[1,1,0]}',
     "invalid length 4, expected struct BulkAddTagData with 5 elements at line 1 column 15"),
    (lambda a: a.bulk_remove_tag(["e"], 1), '{"data":null,"data":null}', "duplicate field `data` at line 1 column 19"),
    (lambda a: a.bulk_remove_tag(["e"], 1), "[null]",
     "invalid length 1, expected struct BulkRemoveTagResponse with 2 elements at line 1 column 6"),
    (lambda a: a.bulk_remove_tag(["e"], 1), '"x"',
     "invalid type: string \"x\", expected struct BulkRemoveTagResponse at line 1 column 3"),
    (lambda a: a.bulk_update_endpoint_status(["e"], "active"),
     '{"data":{"total":1,"updated_count":1,"failed_count":0,"results":null}}',
     "invalid type: null, expected a sequence at line 1 column 68"),
    (lambda a: a.bulk_update_endpoint_status(["e"], "active"),
     '{"data":{"total":2147483648,"updated_count":1,"failed_count":0}}',
     "invalid value: integer `2147483648`, expected i32 at line 1 column 27"),
    (lambda a: a.bulk_update_endpoint_status(["e"], "active"),
     '{"data":{"total":1,"updated_count":1,"failed_count":0,"results":[{"id":"e","success":null}]}}',
     "invalid type: null, expected a boolean at line 1 column 89"),
], ids=["envelope-number", "tags-null", "tag-missing-usage_count", "tag-id-out-of-range", "tag-array-short",
        "renamed-tag-string", "delete-data-empty", "add-missing-tag", "add-missing-total-first", "add-tag-null",
        "add-array-four", "add-array-three", "duplicate-data", "envelope-array-one", "envelope-string",
        "results-null", "total-out-of-range", "success-null"])
async def test_response_that_does_not_decode(server, admin, call, body, reason):
    server.reply(200, body)
    with pytest.raises(DecodeError) as info:
        await call(admin)
    assert str(info.value) == decode_error(reason) + body
    assert info.value.body == body


async def test_api_error_body_is_not_decoded(server, admin):
    body = '{"error":"bad ids"}'
    server.reply(400, body)
    with pytest.raises(ApiError) as info:
        await admin.bulk_update_endpoint_status(["e1"], "active")
    assert (info.value.status, info.value.body) == (400, body)


# ==== Record classes ====

def props(cls):
    return property_names(cls)


@pytest.mark.parametrize("name,doc,members", [
    ("AccountTag", "An account-level tag, shared across endpoints.", ["id", "label", "usage_count"]),
    ("ListTagsData", "Inner data wrapper for `list_tags`.", ["tags"]),
    ("RenameTagRequest", "Parameters for `rename_tag`.", ["label"]),
    ("DeleteAccountTagResponse", "Response from `delete_account_tag`.", ["data", "error"]),
    ("BulkOperationResult", "Per-endpoint result within a bulk response.", ["id", "success"]),
    ("BulkUpdateEndpointStatusData", "Summary data for a `bulk_update_endpoint_status` response.",
     ["total", "updated_count", "failed_count", "results"]),
    ("BulkAddTagData", "Summary data for a `bulk_add_tag` response.",
     ["total", "updated_count", "failed_count", "results", "tag"]),
    ("BulkRemoveTagRequest", "Parameters for `bulk_remove_tag`.", ["ids", "tag_id"]),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_class_docstring_and_properties(name, doc, members):
    cls = getattr(_core, name)
    assert (cls.__doc__, cls.__module__, cls.__text_signature__) == (doc, "builtins", None)
    assert props(cls) == members
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls,prop,doc", [
    ("AccountTag", "usage_count", "Number of endpoints the tag is applied to."),
    ("DeleteAccountTagData", "success", "`true` when the tag was deleted."),
    ("BulkAddTagRequest", "label", "Label of the tag to apply (created if it doesn't exist)."),
    ("BulkAddTagData", "updated_count", "Number successfully tagged."),
    ("BulkRemoveTagData", "updated_count", "Number successfully updated."),
    ("BulkUpdateEndpointStatusRequest", "status", "Target status (`active` or `paused`)."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_property_docstrings(cls, prop, doc):
    assert vars(getattr(_core, cls))[prop].__doc__ == doc


def test_methods_signatures_docstrings_and_table_order():
    table = [
        ("bulk_update_endpoint_status", "($self, ids, status)",
         "Pauses or unpauses multiple endpoints in a single call. Accepts an\n"
         "array of endpoint ids and a target status (`active` or `paused`);\n"
         "returns per-endpoint success/failure results plus totals."),
        ("bulk_add_tag", "($self, ids, label)",
         "Applies a single tag label to multiple endpoints in one call. Returns\n"
         "totals for affected endpoints, successes, and failures, plus the tag\n"
         "that was applied."),
        ("bulk_remove_tag", "($self, ids, tag_id)",
         "Removes a tag from multiple endpoints in one call, identified by an\n"
         "array of endpoint ids and a tag id."),
        ("list_tags", "($self)",
         "Returns all account-level tags, including tags with zero associated\n"
         "endpoints. Each tag includes its id, label, and endpoint usage count."),
        ("rename_tag", "($self, id, label)",
         "Updates the label of an account tag. Because the tag is shared across\n"
         "endpoints, all associated endpoints reflect the new label immediately."),
        ("delete_account_tag", "($self, id)",
         "Deletes an account-level tag. The tag must first be removed from all\n"
         "endpoints before it can be deleted."),
    ]
    client = _core.AdminApiClient
    assert [(n, getattr(client, n).__text_signature__, getattr(client, n).__doc__) for n, _, _ in table] == table
    names = [n for n, _, _ in table]
    assert [n for n in vars(client) if n in names] == names


async def bulk_add_response(server, admin):
    server.reply(200, '{"data":{"total":2,"updated_count":1,"failed_count":1,'
                      '"results":[["e1",true],["e2",false]],"tag":[9,"blue"]}}')
    return await admin.bulk_add_tag(["e1", "e2"], "blue")


async def test_nested_values_are_copies(server, admin):
    resp = await bulk_add_response(server, admin)
    assert resp.data is not resp.data and resp.data.tag is not resp.data.tag
    resp.data.tag.label = "changed"
    resp.data.results.append(None)
    assert resp.data.tag.label == "blue" and len(resp.data.results) == 2
    data = resp.data
    t = data.tag
    t.label = "green"
    data.tag = t
    t.label = "later"
    resp.data = data
    assert resp.data.tag.label == "green"
    first, second = resp.data.results
    data.results = (first, second)
    first.success = False
    assert [r.success for r in data.results] == [True, False]


@pytest.mark.parametrize("target,prop,value,exc,message", [
    ("data", "tag", None, TypeError, "argument 'tag': 'NoneType' object cannot be cast as 'BulkTag'"),
    ("data", "total", 2147483648, OverflowError, "out of range integral type conversion attempted"),
    ("data", "total", "3", TypeError, "argument 'total': 'str' object cannot be interpreted as an integer"),
    ("data", "results", "ab", TypeError,
     "argument 'results': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    ("data", "results", [1], TypeError, "argument 'results': 'int' object cannot be cast as 'BulkOperationResult'"),
    ("resp", "data", "x", TypeError, "argument 'data': 'str' object cannot be cast as 'BulkAddTagData'"),
    ("result", "success", 1, TypeError, "argument 'success': 'int' object cannot be cast as 'bool'"),
], ids=["tag-none", "total-overflow", "total-str", "results-str", "results-element", "data-wrong-class",
        "success-int"])
async def test_failed_writes_leave_the_instance_unchanged(server, admin, target, prop, value, exc, message):
    resp = await bulk_add_response(server, admin)
    obj = {"resp": resp, "data": resp.data, "result": resp.data.results[0]}[target]
    before = plain(getattr(obj, prop))
    with pytest.raises(exc) as info:
        setattr(obj, prop, value)
    assert str(info.value) == message
    assert plain(getattr(obj, prop)) == before


async def test_writes_convert_and_store(server, admin):
    resp = await bulk_add_response(server, admin)
    data = resp.data
    data.total = 2147483647
    data.tag = resp.data.tag
    tag = data.tag
    tag.tag_id = True
    assert (data.total, tag.tag_id) == (2147483647, 1)
    data.results = []
    assert data.results == []
    resp.data = None
    resp.error = None
    assert (resp.data, resp.error) == (None, None)
    with pytest.raises(AttributeError) as info:
        del data.results
    assert str(info.value) == "can't delete attribute"
    with pytest.raises(AttributeError):
        data.other = 1
