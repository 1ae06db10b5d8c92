"""The webhooks client: the request each operation sends and what it resolves to, the eight templates and their
argument classes, the webhook records read from replies, and the classes as Python sees them."""

import json

import pytest
from trelvane_sdk import _core
from trelvane_sdk._core import ApiError, DecodeError, WebhookDestinationAttributes as Dest

from helpers import Case, plain, rec, run_case, property_names

BASE = "/webhooks/rest/v1/"

WEBHOOK_JSON = '{"id":"w1","name":"n","status":"active","network":"eth-mainnet","created_at":"2024-01-01T00:00:00Z"}'


def webhook(**fields):
    base = dict(id="w1", name="n", status="active", network="eth-mainnet", created_at="2024-01-01T00:00:00Z",
                updated_at=None, template_id=None, notification_email=None, destination_attributes=None)
    return rec("Webhook", **{**base, **fields})


# A reply as the service sends it: unknown members, a destination configuration with members out of order, line
# breaks, an escaped slash and a token amount beyond 64 bits.
REALISTIC_JSON = """{
  "id": "wh_9f2c", "name": "Treasury watch", "status": "paused", "network": "ethereum-mainnet",
  "created_at": "2024-05-01T12:00:00Z", "updated_at": "2024-05-02T08:30:00Z",
  "template_id": "evmWalletFilter", "notification_email": "ops@example.com",
  "sequence": 19876543, "templateArgs": {"wallets": ["0xabc"]},
  "destination_attributes": {
    "url": "https:\\/\\/hooks.example.com\\/in",
    "security_token": "fake-token",
    "compression": "gzip",
    "Retry": {"max": 3, "backoff": 1.50},
    "min_amount": 115792089237316195423570985008687907853269984665640564039457584007913129639935
  }
}"""

REALISTIC = webhook(
    id="wh_9f2c", name="Treasury watch", status="paused", network="ethereum-mainnet",
    created_at="2024-05-01T12:00:00Z", updated_at="2024-05-02T08:30:00Z", template_id="evmWalletFilter",
    notification_email="ops@example.com",
    destination_attributes='{"Retry":{"backoff":1.5,"max":3},"compression":"gzip","min_amount":'
                           '115792089237316195423570985008687907853269984665640564039457584007913129639935,'
                           '"security_token":"fake-token","url":"https://hooks.example.com/in"}')

EVM_WALLETS = _core.EvmWalletFilterArgs(_core.EvmWalletFilterTemplate(["0xa"]))
T_BODY = b'"templateId":"evmWalletFilter","templateArgs":{"wallets":["0xa"]}'

CASES = [
    Case("list_webhooks", lambda w: w.list_webhooks(),
         '{"data":[' + WEBHOOK_JSON + '],"pageInfo":{"limit":20,"offset":0,"total":9223372036854775807}}',
         "GET", BASE + "webhooks?", b"",
         rec("ListWebhooksResponse", data=[webhook()],
             page_info=rec("WebhookPageInfo", limit=20, offset=0, total=9223372036854775807))),
    Case("list_webhooks_offset_only", lambda w: w.list_webhooks(offset=5),
         '{"data":[],"pageInfo":{"limit":0,"offset":5,"total":0}}', "GET", BASE + "webhooks?offset=5", b"",
         rec("ListWebhooksResponse", data=[], page_info=rec("WebhookPageInfo", limit=0, offset=5, total=0))),
    Case("list_webhooks_fixed_order", lambda w: w.list_webhooks(offset=-1, limit=True),
         '{"data":[],"pageInfo":{"limit":1,"offset":-1,"total":0}}', "GET", BASE + "webhooks?limit=1&offset=-1", b"",
         rec("ListWebhooksResponse", data=[], page_info=rec("WebhookPageInfo", limit=1, offset=-1, total=0))),
    Case("delete_all_webhooks", lambda w: w.delete_all_webhooks(), "not json", "DELETE", BASE + "webhooks", b"",
         None),
    Case("get_webhook", lambda w: w.get_webhook("wh_9f2c"), REALISTIC_JSON, "GET", BASE + "webhooks/wh_9f2c", b"",
         REALISTIC),
    Case("update_webhook_only_id", lambda w: w.update_webhook("w1"), WEBHOOK_JSON, "PATCH", BASE + "webhooks/w1",
         b"{}", webhook()),
    Case("update_webhook",
         lambda w: w.update_webhook("w1", destination_attributes=Dest("u", security_token="", compression="GZIP"),
                                    notification_email="a@b.c", name="renamed"),
         WEBHOOK_JSON, "PATCH", BASE + "webhooks/w1",
         b'{"name":"renamed","notification_email":"a@b.c",'
         b'"destination_attributes":{"url":"u","security_token":"","compression":"GZIP"}}', webhook()),
    Case("delete_webhook", lambda w: w.delete_webhook("w1"), "", "DELETE", BASE + "webhooks/w1", b"", None,
         status=204),
    Case("pause_webhook", lambda w: w.pause_webhook("w1"), "{broken", "POST", BASE + "webhooks/w1/pause", b"", None),
    Case("activate_webhook", lambda w: w.activate_webhook("w1", "latest"), "ok", "POST",
         BASE + "webhooks/w1/activate", b'{"startFrom":"latest"}', None),
    Case("activate_webhook_last", lambda w: w.activate_webhook(start_from="last", id="w1"), "", "POST",
         BASE + "webhooks/w1/activate", b'{"startFrom":"last"}', None),
    Case("get_enabled_count", lambda w: w.get_enabled_count(), '{"total":3}', "GET",
         BASE + "webhooks/enabled_count", b"", rec("WebhookEnabledCountResponse", total=3)),
    Case("create_webhook_from_template",
         lambda w: w.create_webhook_from_template("n", "x", Dest("u"), EVM_WALLETS), WEBHOOK_JSON, "POST",
         BASE + "webhooks/template/evmWalletFilter",
         b'{"name":"n","network":"x","destination_attributes":{"url":"u"},' + T_BODY + b"}", webhook()),
    Case("create_webhook_from_template_email",
         lambda w: w.create_webhook_from_template(
             notification_email="", template_args=EVM_WALLETS, destination_attributes=Dest("u"), network="", name=""),
         WEBHOOK_JSON, "POST", BASE + "webhooks/template/evmWalletFilter",
         b'{"name":"","network":"","notification_email":"","destination_attributes":{"url":"u"},' + T_BODY + b"}",
         webhook()),
    Case("update_webhook_template_only_template", lambda w: w.update_webhook_template("w1", EVM_WALLETS),
         WEBHOOK_JSON, "PATCH", BASE + "webhooks/w1/template/evmWalletFilter", b"{" + T_BODY + b"}", webhook()),
    Case("update_webhook_template",
         lambda w: w.update_webhook_template("w1", EVM_WALLETS, "n", "e", Dest("u", compression="none")),
         WEBHOOK_JSON, "PATCH", BASE + "webhooks/w1/template/evmWalletFilter",
         b'{"name":"n","notification_email":"e","destination_attributes":{"url":"u","compression":"none"},'
         + T_BODY + b"}", webhook()),
    # An id is always one path segment: "/", "?" and "#" are encoded, never path or query syntax.
    Case("id_is_one_segment", lambda w: w.get_webhook("a/../b?c#d"), WEBHOOK_JSON, "GET",
         BASE + "webhooks/a%2F..%2Fb%3Fc%23d", b"", webhook()),
]

OPS_IN_ORDER = ["list_webhooks", "delete_all_webhooks", "get_webhook", "update_webhook", "delete_webhook",
                "pause_webhook", "activate_webhook", "get_enabled_count", "create_webhook_from_template",
                "update_webhook_template"]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
async def test_operation_request_and_result(server, clients, case):
    await run_case(server, clients.webhooks, case)


def test_every_operation_has_a_case_and_the_method_table_is_in_order():
    ops = [n for n, d in vars(_core.WebhooksApiClient).items() if callable(d) and not n.startswith("_")]
    assert ops == OPS_IN_ORDER
    assert {c.call.__code__.co_names[0] for c in CASES} == set(OPS_IN_ORDER)


# ==== Templates and their argument classes ====

# template class, constructor arguments, argument class, template identifier, "templateArgs" as sent
TEMPLATES = [
    ("EvmWalletFilterTemplate", dict(wallets=[]), "EvmWalletFilterArgs", "evmWalletFilter", {"wallets": []}),
    ("EvmContractEventsTemplate", dict(contracts=("c1", "c2")), "EvmContractEventsArgs", "evmContractEvents",
     {"contracts": ["c1", "c2"]}),
    ("EvmContractEventsTemplate", dict(contracts=["c1"], event_hashes=[]), "EvmContractEventsArgs",
     "evmContractEvents", {"contracts": ["c1"], "event_hashes": []}),
    ("EvmAbiFilterTemplate", dict(abi='[{"type":"event",\n"name":"T"}]', contracts=["c1"]), "EvmAbiFilterArgs",
     "evmAbiFilter", {"abi": '[{"type":"event",\n"name":"T"}]', "contracts": ["c1"]}),
    ("SolanaWalletFilterTemplate", dict(accounts=["s1", "s1"]), "SolanaWalletFilterArgs", "solanaWalletFilter",
     {"accounts": ["s1", "s1"]}),
    ("BitcoinWalletFilterTemplate", dict(wallets=["bc1q"]), "BitcoinWalletFilterArgs", "bitcoinWalletFilter",
     {"wallets": ["bc1q"]}),
    ("XrplWalletFilterTemplate", dict(wallets=["r1"]), "XrplWalletFilterArgs", "xrplWalletFilter",
     {"wallets": ["r1"]}),
    ("HyperliquidWalletEventsFilterTemplate", dict(wallets=["h1"]), "HyperliquidWalletEventsFilterArgs",
     "hyperliquidWalletEventsFilter", {"wallets": ["h1"]}),
    ("StellarWalletTransactionsFilterTemplate", dict(wallets=["G1"]), "StellarWalletTransactionsFilterArgs",
     "stellarWalletTransactionsSourceAccountFilter", {"wallets": ["G1"]}),
]

ARG_CLASSES = ["EvmWalletFilterArgs", "EvmContractEventsArgs", "EvmAbiFilterArgs", "SolanaWalletFilterArgs",
               "BitcoinWalletFilterArgs", "XrplWalletFilterArgs", "HyperliquidWalletEventsFilterArgs",
               "StellarWalletTransactionsFilterArgs"]
ONE_OF = "template_args must be one of " + ", ".join(ARG_CLASSES) + " \u2014 got "


@pytest.mark.parametrize("tmpl,kwargs,args_cls,tid,sent", TEMPLATES,
                         ids=[f"{t[0]}-{len(t[1])}" for t in TEMPLATES])
async def test_template_with_its_argument_class(server, clients, tmpl, kwargs, args_cls, tid, sent):
    template = getattr(_core, tmpl)(**kwargs)
    wrapper = getattr(_core, args_cls)(template)
    # The wrapper keeps a copy: a later change to the template does not reach it, nor does a change to what it
    # hands out, and every read hands out a new object.
    name, value = next(iter(kwargs.items()))
    changed = "changed" if isinstance(value, str) else ["changed"]
    setattr(template, name, changed)
    setattr(wrapper.attributes, name, changed)
    assert plain(wrapper.attributes) == plain(getattr(_core, tmpl)(**kwargs))
    assert wrapper.attributes is not wrapper.attributes
    with pytest.raises(AttributeError):
        wrapper.attributes = template

    # Another row's argument class refuses this template, naming `attrs`; none is built without one.
    other = ARG_CLASSES[(ARG_CLASSES.index(args_cls) + 1) % len(ARG_CLASSES)]
    with pytest.raises(TypeError) as e:
        getattr(_core, other)(template)
    assert str(e.value) == (f"argument 'attrs': '{tmpl}' object cannot be cast as "
                            f"'{other.replace('Args', 'Template')}'")
    with pytest.raises(TypeError) as e:
        getattr(_core, args_cls)()
    assert str(e.value) == f"{args_cls}.__new__() missing 1 required positional argument: 'attrs'"
    # The template itself is no argument.
    with pytest.raises(TypeError) as e:
        clients.webhooks.update_webhook_template("w1", template)
    assert str(e.value) == ONE_OF + tmpl

    server.reply(200, WEBHOOK_JSON)
    await clients.webhooks.update_webhook_template("w1", wrapper)
    [req] = server.wait_for_requests(1)
    assert (req.method, req.target) == ("PATCH", BASE + "webhooks/w1/template/" + tid)
    assert req.body == json.dumps({"templateId": tid, "templateArgs": sent}, separators=(",", ":")).encode()


@pytest.mark.parametrize("make,message", [
    (lambda: _core.EvmWalletFilterTemplate("0xa"),
     "argument 'wallets': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    (lambda: _core.EvmWalletFilterTemplate([1]), "argument 'wallets': 'int' object cannot be cast as 'str'"),
    (lambda: _core.EvmAbiFilterTemplate("abi"),
     "EvmAbiFilterTemplate.__new__() missing 1 required positional argument: 'contracts'"),
    (lambda: _core.EvmContractEventsTemplate(None),
     "argument 'contracts': 'NoneType' object cannot be cast as 'Sequence'"),
], ids=["str-for-list", "int-element", "missing-member", "none-required"])
def test_template_constructor_refuses(make, message):
    with pytest.raises(TypeError) as e:
        make()
    assert str(e.value) == message


# ==== Call-time errors: which argument wins, and nothing is sent (no event loop runs here) ====

def dest():
    return Dest("u")


@pytest.mark.parametrize("call,exc,message", [
    (lambda w: w.activate_webhook("w1", "Latest"), ValueError, "unknown variant `Latest`, expected `last` or `latest`"),
    (lambda w: w.activate_webhook("w1", " latest"), ValueError,
     "unknown variant ` latest`, expected `last` or `latest`"),
    (lambda w: w.activate_webhook("w1", ""), ValueError, "unknown variant ``, expected `last` or `latest`"),
    (lambda w: w.activate_webhook(1, "x"), TypeError, "argument 'id': 'int' object cannot be cast as 'str'"),
    (lambda w: w.activate_webhook("w1", b"last"), TypeError,
     "argument 'start_from': 'bytes' object cannot be cast as 'str'"),
    (lambda w: w.create_webhook_from_template("n", "x", None, "s"), TypeError,
     "argument 'destination_attributes': 'NoneType' object cannot be cast as 'WebhookDestinationAttributes'"),
    (lambda w: w.create_webhook_from_template("n", "x", dest(), "s", notification_email=1), TypeError,
     "argument 'notification_email': 'int' object cannot be cast as 'str'"),
    (lambda w: w.create_webhook_from_template("n", "x", dest(), "s"), TypeError, ONE_OF + "str"),
    (lambda w: w.create_webhook_from_template("n", "x", dest(), EVM_WALLETS.attributes), TypeError,
     ONE_OF + "EvmWalletFilterTemplate"),
    (lambda w: w.update_webhook_template("w1", object(), name=1), TypeError,
     "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda w: w.update_webhook_template("w1", None), TypeError, ONE_OF + "NoneType"),
    (lambda w: w.update_webhook("w1", destination_attributes={"url": "u"}), TypeError,
     "argument 'destination_attributes': 'dict' object cannot be cast as 'WebhookDestinationAttributes'"),
    (lambda w: w.list_webhooks(limit=1.0), TypeError,
     "argument 'limit': 'float' object cannot be interpreted as an integer"),
    (lambda w: w.list_webhooks(offset=2 ** 63), OverflowError, None),
    (lambda w: w.get_webhook(), TypeError,
     "WebhooksApiClient.get_webhook() missing 1 required positional argument: 'id'"),
    # A path argument that cannot be one segment is refused rather than changing the path.
    (lambda w: w.get_webhook(""), ValueError, "argument 'id': a path segment must not be empty, \".\" or \"..\""),
    (lambda w: w.pause_webhook(".."), ValueError, "argument 'id': a path segment must not be empty, \".\" or \"..\""),
    (lambda w: w.update_webhook_template(".", EVM_WALLETS), ValueError,
     "argument 'webhook_id': a path segment must not be empty, \".\" or \"..\""),
], ids=["word-capital", "word-space", "word-empty", "id-before-word", "word-not-str", "dest-none-before-template",
        "email-before-template", "template-str", "template-record", "name-before-template", "template-none",
        "dest-dict", "limit-float", "offset-overflow", "missing-id", "empty-id", "dotdot-id", "dot-webhook-id"])
def test_call_time_error(server, clients, call, exc, message):
    with pytest.raises(exc) as e:
        call(clients.webhooks)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message
    assert server.requests == []


async def test_arguments_are_copied_at_the_call(server, clients):
    d = Dest("u1")
    template = _core.EvmWalletFilterTemplate(["w"])
    wrapper = _core.EvmWalletFilterArgs(template)
    server.reply(200, WEBHOOK_JSON)
    fut = clients.webhooks.create_webhook_from_template("n", "x", d, wrapper)
    d.url = "u2"
    template.wallets = ["other"]
    await fut
    [sent] = server.wait_for_requests(1)
    assert json.loads(sent.body)["destination_attributes"] == {"url": "u1"}
    assert json.loads(sent.body)["templateArgs"] == {"wallets": ["w"]}


# ==== Status and decoding ====

@pytest.mark.parametrize("call,status,body,exc,message", [
    (lambda w: w.delete_webhook("w1"), 404, "no such webhook", ApiError, "API error (status 404): no such webhook"),
    (lambda w: w.activate_webhook("w1", "last"), 409, "{\"error\":\"busy\"}", ApiError,
     "API error (status 409): {\"error\":\"busy\"}"),
    (lambda w: w.get_webhook("w1"), 200, "", DecodeError,
     "Failed to decode response: EOF while parsing a value at line 1 column 0\nBody: "),
    (lambda w: w.get_enabled_count(), 500, "oops", ApiError, "API error (status 500): oops"),
], ids=["unit-404", "unit-409", "record-empty-body", "record-500"])
async def test_failed_reply(server, clients, call, status, body, exc, message):
    server.reply(status, body)
    with pytest.raises(exc) as e:
        await call(clients.webhooks)
    assert str(e.value) == message
    assert e.value.body == body
    if exc is ApiError:
        assert e.value.status == status


# ==== Reading the webhook records ====

W5 = '"id":"w1","name":"n","status":"active","network":"eth-mainnet","created_at":"2024-01-01T00:00:00Z"'


@pytest.mark.parametrize("reply,expected", [
    ("{" + W5 + "}", webhook()),
    ("{" + W5 + ',"updated_at":null,"template_id":null,"notification_email":null,"destination_attributes":null}',
     webhook()),
    ("{" + W5 + ',"destination_attributes":{"b":1,"a":[]}}', webhook(destination_attributes='{"a":[],"b":1}')),
    ("{" + W5 + ',"destination_attributes":"abc"}', webhook(destination_attributes='"abc"')),
    ("{" + W5 + ',"destination_attributes":[1e2,-0,1e16,0.000001,18446744073709551616]}',
     webhook(destination_attributes="[100.0,-0.0,1e+16,1e-6,18446744073709551616]")),
    ("{" + W5 + ',"x":1,"x":2,"ID":"other"}', webhook()),
    ('["w1","n","active","eth-mainnet","2024-01-01T00:00:00Z",null,"t",null]', webhook(template_id="t")),
    ('["w1","n","active","eth-mainnet","2024-01-01T00:00:00Z","u",null,null,{"k":true}]',
     webhook(updated_at="u", destination_attributes='{"k":true}')),
    ("{}", "missing field `id` at line 1 column 2"),
    ('{"ID":"w1","name":"n","status":"s","network":"x","created_at":"t"}', "missing field `id` at line 1 column 66"),
    ('{"id":"w1","name":"n","status":"s","network":"x"}', "missing field `created_at` at line 1 column 49"),
    ('{"id":"w1","name":"n","name":"n"}', "duplicate field `name` at line 1 column 28"),
    ("{" + W5 + ',"updated_at":null,"updated_at":null}', "duplicate field `updated_at` at line 1 column 130"),
    ('{"id":null}', "invalid type: null, expected a string at line 1 column 10"),
    ("{" + W5 + ',"destination_attributes":1e400}', "number out of range at line 1 column 130"),
    ("{" + W5 + ',"destination_attributes":nul}', "expected ident at line 1 column 129"),
    ('["w1","n","active","eth-mainnet","2024-01-01T00:00:00Z",null,"t"]',
     "invalid length 7, expected struct Webhook with 9 elements at line 1 column 65"),
    ('["w1","n","active","eth-mainnet","2024-01-01T00:00:00Z"]',
     "invalid length 6, expected struct Webhook with 9 elements at line 1 column 56"),
    ('["w1","n","active","eth-mainnet","2024-01-01T00:00:00Z",null,null,null,null,1]',
     "trailing characters at line 1 column 77"),
    ('"w1"', 'invalid type: string "w1", expected struct Webhook at line 1 column 4'),
], ids=["required-only", "optionals-null", "text-sorted", "text-string", "text-numbers", "unknown-keys",
        "array-8", "array-9", "empty", "case-sensitive-key", "missing-created_at", "duplicate", "duplicate-null",
        "null-required", "text-out-of-range", "text-bad-null", "array-7", "array-5", "array-10", "string"])
async def test_webhook_reader(server, clients, reply, expected):
    server.reply(200, reply)
    if isinstance(expected, str):
        with pytest.raises(DecodeError) as e:
            await clients.webhooks.get_webhook("w1")
        assert str(e.value) == f"Failed to decode response: {expected}\nBody: {reply}"
    else:
        assert plain(await clients.webhooks.get_webhook("w1")) == expected


@pytest.mark.parametrize("reply,message", [
    ('{"data":[]}', "missing field `pageInfo` at line 1 column 11"),
    ('{"data":[],"page_info":{"limit":1,"offset":0,"total":0}}', "missing field `pageInfo` at line 1 column 56"),
    ('{"data":null,"pageInfo":{"limit":1,"offset":0,"total":0}}',
     "invalid type: null, expected a sequence at line 1 column 12"),
    ('{"data":[],"pageInfo":{"limit":1,"offset":0,"total":10.0}}',
     "invalid type: floating point `10.0`, expected i64 at line 1 column 56"),
    ('{"data":[],"pageInfo":[1,2]}',
     "invalid length 2, expected struct WebhookPageInfo with 3 elements at line 1 column 27"),
], ids=["no-pageInfo", "snake-case-key", "data-null", "total-float", "page-info-short"])
async def test_list_reader(server, clients, reply, message):
    server.reply(200, reply)
    with pytest.raises(DecodeError) as e:
        await clients.webhooks.list_webhooks()
    assert str(e.value) == f"Failed to decode response: {message}\nBody: {reply}"


async def test_result_records_are_copies_and_setters_convert(server, clients):
    page_info = '"pageInfo":{"limit":2,"offset":0,"total":2}'
    server.reply(200, '{"data":[' + WEBHOOK_JSON + "," + WEBHOOK_JSON + "]," + page_info + "}")
    page = await clients.webhooks.list_webhooks()
    page.data[0].name = "changed"
    assert page.data[0].name == "n"
    page.data = page.data[:1]
    assert len(page.data) == 1
    one = page.data[0]
    one.updated_at = None
    one.destination_attributes = "not json"
    assert one.destination_attributes == "not json"
    with pytest.raises(TypeError):
        one.id = None
    with pytest.raises(TypeError):
        page.data = [page.page_info]
    with pytest.raises(AttributeError):
        del one.name
    for cls in ("Webhook", "ListWebhooksResponse", "WebhookPageInfo", "WebhookEnabledCountResponse"):
        with pytest.raises(TypeError):
            getattr(_core, cls)()


def test_request_records_as_python_classes():
    d = Dest("u")
    params = _core.UpdateWebhookParams(destination_attributes=d)
    d.url = "v"
    assert params.destination_attributes.url == "u"
    assert params.destination_attributes is not params.destination_attributes
    assert plain(_core.GetWebhooksParams(limit=True)) == rec("GetWebhooksParams", limit=1, offset=None)
    with pytest.raises(OverflowError):
        _core.GetWebhooksParams(2 ** 63)
    with pytest.raises(TypeError) as e:
        Dest(None)
    assert str(e.value) == "argument 'url': 'NoneType' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as e:
        params.destination_attributes = _core.EvmWalletFilterTemplate([])
    assert str(e.value) == ("argument 'destination_attributes': 'EvmWalletFilterTemplate' object cannot be cast as "
                            "'WebhookDestinationAttributes'")


# ==== Classes and methods as Python shows them ====

@pytest.mark.parametrize("cls,signature,doc,props", [
    ("WebhookDestinationAttributes", "(url, security_token=None, compression=None)",
     "Destination configuration for a webhook.", ["url", "security_token", "compression"]),
    ("UpdateWebhookParams", "(name=None, notification_email=None, destination_attributes=None)",
     "Parameters for `update_webhook`. All fields are optional; only set fields\nare modified.",
     ["name", "notification_email", "destination_attributes"]),
    ("GetWebhooksParams", "(limit=None, offset=None)", "Parameters for `list_webhooks`.", ["limit", "offset"]),
    ("EvmContractEventsTemplate", "(contracts, event_hashes=None)",
     "Template arguments for filtering EVM contract events, optionally scoped to\na specific set of event topic "
     "hashes.", ["contracts", "event_hashes"]),
    ("EvmAbiFilterTemplate", "(abi, contracts)",
     "Template arguments for an EVM ABI filter: decodes and filters events for a\nset of contracts using a provided "
     "ABI.", ["abi", "contracts"]),
    ("StellarWalletTransactionsFilterTemplate", "(wallets)",
     "Template arguments for a Stellar wallet-transactions filter, matching\ntransactions where the given wallets "
     "are the source account.", ["wallets"]),
    ("Webhook", None, "A webhook's full configuration and current state.",
     ["id", "name", "status", "network", "created_at", "updated_at", "template_id", "notification_email",
      "destination_attributes"]),
    ("ListWebhooksResponse", None, "Response from `list_webhooks`.", ["data", "page_info"]),
    ("WebhookPageInfo", None, "Pagination metadata returned alongside a paginated webhooks list.",
     ["limit", "offset", "total"]),
    ("WebhookEnabledCountResponse", None, "Response from `get_enabled_count` for webhooks.", ["total"]),
    ("XrplWalletFilterArgs", "(attrs)", None, ["attributes"]),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_class_signature_docstring_and_properties(cls, signature, doc, props):
    t = getattr(_core, cls)
    assert t.__text_signature__ == signature
    if doc is not None:
        assert t.__doc__ == doc
    assert property_names(t) == props


@pytest.mark.parametrize("cls,prop,doc", [
    ("WebhookDestinationAttributes", "security_token",
     "Optional token sent with each payload so the receiver can verify authenticity; generated automatically when "
     "omitted."),
    ("EvmContractEventsTemplate", "event_hashes",
     "Optional list of event topic hashes to restrict the filter to specific events."),
    ("Webhook", "destination_attributes", "Destination-specific configuration as a JSON string."),
    ("WebhookPageInfo", "total", "Total number of webhooks matching the query across all pages."),
    ("HyperliquidWalletEventsFilterTemplate", "wallets", "Hyperliquid wallet addresses to match against."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_property_docstrings(cls, prop, doc):
    assert vars(getattr(_core, cls))[prop].__doc__ == doc


@pytest.mark.parametrize("name,signature,doc_start", [
    ("list_webhooks", "($self, limit=None, offset=None)",
     "Returns a paginated list of webhooks on the account. Each entry includes\nthe webhook's identifier"),
    ("delete_all_webhooks", "($self)", "Removes every webhook on the account. Destructive and takes no\nparameters."),
    ("get_webhook", "($self, id)", "Fetches a single webhook's full configuration and status by ID. Returns\n"),
    ("update_webhook", "($self, id, name=None, notification_email=None, destination_attributes=None)",
     "Modifies an existing webhook's configuration. Supports updating the\nwebhook's name, notification email, and "
     "destination attributes (URL,\nsecurity token, and compression \u2014 `none` or `gzip`)."),
    ("delete_webhook", "($self, id)", "Permanently removes a single webhook by ID."),
    ("pause_webhook", "($self, id)", "Pauses a webhook by ID so it stops delivering events until reactivated."),
    ("activate_webhook", "($self, id, start_from)",
     "Activates a previously created or paused webhook so it begins (or\nresumes) delivering events. `start_from` "
     "determines where processing\nresumes: `Latest` begins from the newest available block; other values\nreplay "
     "from an earlier point."),
    ("get_enabled_count", "($self)",
     "Returns the total number of enabled webhooks currently configured on\nthe account."),
    ("create_webhook_from_template",
     "($self, name, network, destination_attributes, template_args, notification_email=None)",
     "Creates a new webhook from a predefined filter template. Requires a\ndescriptive name, a target blockchain "
     "network, and destination\nattributes (URL, optional security token \u2014 auto-generated when omitted,\n"),
    ("update_webhook_template",
     "($self, webhook_id, template_args, name=None, notification_email=None, destination_attributes=None)",
     "Updates an existing template-backed webhook, modifying its template\narguments and optionally its name, "
     "notification email, and destination\nattributes (URL, security token, compression \u2014 `none` or `gzip`)."
     "\nAll optional fields support partial updates; a security token is\ngenerated automatically if not provided. "
     "Templates cover EVM chains,\nSolana, Bitcoin, XRPL, Hyperliquid, and Stellar."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_method_signature_and_docstring(name, signature, doc_start):
    method = getattr(_core.WebhooksApiClient, name)
    assert method.__text_signature__ == signature
    assert method.__doc__.startswith(doc_start)
