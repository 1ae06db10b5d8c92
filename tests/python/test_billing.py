"""Billing: the invoice and payment lists, their readers' failures and the record classes as Python sees them."""


import pytest
from trelvane_sdk import _core
from trelvane_sdk._core import ApiError, DecodeError

from helpers import Case, plain, rec, run_case, property_names

INVOICE_JSON = ('{"id":"in_1","status":"paid","billing_reason":"subscription_cycle","currency":"usd",'
                '"lines":[{"description":"Plan","amount":9223372036854775807},["Credit",-500]],'
                '"amount_due":-1,"amount_paid":2500,"period_start":1700000000,"period_end":1690000000,'
                '"created":1700000001,"subtotal":1}')


def invoice(**fields):
    base = dict(id="in_1", status="paid", billing_reason="subscription_cycle", lines=[], amount_due=0,
                amount_paid=0, period_start=0, period_end=0, created=0, subtotal=0)
    return rec("Invoice", **{**base, **fields})


def payment(amount, card_last_4=None, marketplace_amount=None):
    return rec("Payment", amount=amount, card_last_4=card_last_4, created_at="2024-05-01", currency="usd",
               status="succeeded", marketplace_amount=marketplace_amount)


CASES = [
    Case("list_invoices", lambda a: a.list_invoices(),
         '{"data":{"invoices":[' + INVOICE_JSON + ',["in_2","open","manual",[],0,0,0,0,0,0]]}}',
         "GET", "/v0/billing/invoices", b"",
         rec("ListInvoicesResponse", error=None, data=rec("ListInvoicesData", invoices=[
             invoice(lines=[rec("InvoiceLine", description="Plan", amount=9223372036854775807),
                            rec("InvoiceLine", description="Credit", amount=-500)],
                     amount_due=-1, amount_paid=2500, period_start=1700000000, period_end=1690000000,
                     created=1700000001, subtotal=1),
             invoice(id="in_2", status="open", billing_reason="manual")]))),
    Case("list_invoices_empty_payload", lambda a: a.list_invoices(), '{"data":{},"error":"partial"}',
         "GET", "/v0/billing/invoices", b"",
         rec("ListInvoicesResponse", data=rec("ListInvoicesData", invoices=[]), error="partial")),
    Case("list_invoices_empty_envelope", lambda a: a.list_invoices(), " {} ",
         "GET", "/v0/billing/invoices", b"", rec("ListInvoicesResponse", data=None, error=None)),
    Case("list_payments", lambda a: a.list_payments(),
         '{"data":{"payments":['
         '{"amount":"12.50","card_last_4":"4242","created_at":"2024-05-01","currency":"usd","status":"succeeded",'
         '"marketplace_amount":"1.25"},'
         '{"amount":"1250","card_last_4":null,"created_at":"2024-05-01","currency":"usd","status":"succeeded"},'
         '["0",null,"2024-05-01","usd","succeeded",null]]}}',
         "GET", "/v0/billing/payments", b"",
         rec("ListPaymentsResponse", error=None, data=rec("ListPaymentsData", payments=[
             payment("12.50", "4242", "1.25"), payment("1250"), payment("0")]))),
    Case("list_payments_null_data", lambda a: a.list_payments(), '{"data":null}',
         "GET", "/v0/billing/payments", b"", rec("ListPaymentsResponse", data=None, error=None)),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
async def test_operation_request_and_result(server, admin, case):
    await run_case(server, admin, case)


def invoices_body(invoice_json):
    return '{"data":{"invoices":[' + invoice_json + ']}}'


@pytest.mark.parametrize("call,body,reason", [
    (lambda a: a.list_invoices(), invoices_body(INVOICE_JSON.replace('"lines":[', '"lines":null,"x":[')),
     "invalid type: null, expected a sequence at line 1 column 117"),
    (lambda a: a.list_invoices(), invoices_body(INVOICE_JSON.replace(',"subtotal":1', '')),
     "missing field `subtotal` at line 1 column 289"),
    (lambda a: a.list_invoices(), invoices_body(INVOICE_JSON.replace('"subtotal":1', '"subtotal":9223372036854775808')),
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 319"),
    (lambda a: a.list_invoices(), invoices_body('["in_1","paid","cycle"]'),
     "invalid length 4, expected struct Invoice with 10 elements at line 1 column 44"),
    (lambda a: a.list_invoices(), invoices_body("5"),
     "invalid type: integer `5`, expected struct Invoice at line 1 column 22"),
    (lambda a: a.list_invoices(), invoices_body(INVOICE_JSON.replace('["Credit",-500]', 'null')),
     "invalid type: null, expected struct InvoiceLine at line 1 column 170"),
    (lambda a: a.list_payments(), '{"data":{"payments":[{"amount":1250,"created_at":"t","currency":"usd",'
                                  '"status":"ok"}]}}',
     "invalid type: integer `1250`, expected a string at line 1 column 35"),
    (lambda a: a.list_payments(), '{"data":{"payments":[{"amount":"1","currency":"usd","status":"ok"}]}}',
     "missing field `created_at` at line 1 column 66"),
    (lambda a: a.list_payments(), '"x"',
     "invalid type: string \"x\", expected struct ListPaymentsResponse at line 1 column 3"),
    (lambda a: a.list_payments(), "[null]",
     "invalid length 1, expected struct ListPaymentsResponse with 2 elements at line 1 column 6"),
], ids=["lines-null", "missing-subtotal", "amount-beyond-64-bits", "invoice-array-short", "invoice-number",
        "line-null", "payment-amount-number", "payment-missing-created_at", "envelope-string",
        "envelope-array-one"])
async def test_response_that_does_not_decode(server, admin, call, body, reason):
    server.reply(200, body)
    with pytest.raises(DecodeError) as info:
        await call(admin)
    assert str(info.value) == f"Failed to decode response: {reason}\nBody: {body}"


async def test_api_error_and_no_arguments(server, admin):
    server.reply(401, "<h1>unauthorized</h1>")
    with pytest.raises(ApiError) as info:
        await admin.list_payments()
    assert (info.value.status, info.value.body) == (401, "<h1>unauthorized</h1>")
    for call in (lambda: admin.list_invoices(1), lambda: admin.list_payments(x=1)):
        with pytest.raises(TypeError):
            call()
    assert len(server.requests) == 1


# ==== Record classes ====

def test_methods_signatures_and_docstrings():
    table = [
        ("list_invoices", "($self)",
         "Returns the account's invoices, including id, status, billing reason,\n"
         "amounts due and paid, line items with descriptions and billing periods,\n"
         "and creation timestamps."),
        ("list_payments", "($self)",
         "Returns all payments on the account, including amount, status, card\n"
         "last-four, timestamp, currency, and marketplace spending."),
    ]
    client = _core.AdminApiClient
    assert [(n, getattr(client, n).__text_signature__, getattr(client, n).__doc__) for n, _, _ in table] == table
    names = [n for n in vars(client) if not n.startswith("_")]
    assert names.index("list_invoices") + 1 == names.index("list_payments")
    assert names.index("list_chains") < names.index("list_invoices")


@pytest.mark.parametrize("name,doc,members", [
    ("InvoiceLine", "A single line item on an invoice.", ["description", "amount"]),
    ("Invoice", "An invoice issued to the account.",
     ["id", "status", "billing_reason", "lines", "amount_due", "amount_paid", "period_start", "period_end",
      "created", "subtotal"]),
    ("ListInvoicesData", "Invoice list wrapper.", ["invoices"]),
    ("Payment", "A payment recorded on the account.",
     ["amount", "card_last_4", "created_at", "currency", "status", "marketplace_amount"]),
    ("ListPaymentsResponse", "Response from `list_payments`.", ["data", "error"]),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_class_docstring_and_properties(name, doc, members):
    cls = getattr(_core, name)
    assert (cls.__doc__, cls.__module__, cls.__text_signature__) == (doc, "builtins", None)
    assert property_names(cls) == members
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert (vars(_core.Invoice)["status"].__doc__, vars(_core.Payment)["status"].__doc__) == \
        ("Payment status (e.g. `paid`, `open`).", "Payment status.")


async def responses(server, admin):
    server.reply(200, invoices_body(INVOICE_JSON))
    invoices = await admin.list_invoices()
    server.reply(200, '{"data":{"payments":[["1",null,"t","usd","ok","2"]]}}')
    payments = await admin.list_payments()
    return invoices, payments


async def test_writes_convert_and_nested_values_are_copies(server, admin):
    invoices, payments = await responses(server, admin)
    inv = invoices.data.invoices[0]
    inv.amount_due = 9223372036854775807
    inv.subtotal = 2147483648
    assert (inv.amount_due, inv.subtotal) == (9223372036854775807, 2147483648)
    line = inv.lines[0]
    line.amount = 1250
    inv.lines = (line, line)
    line.amount = 7
    assert [x.amount for x in inv.lines] == [1250, 1250]
    assert invoices.data.invoices[0].lines[0].amount == 9223372036854775807
    data = invoices.data
    inv.lines = []
    data.invoices = [inv]
    invoices.data = data
    assert invoices.data.invoices[0].lines == []
    pay = payments.data.payments[0]
    pay.amount = "12.50"
    pay.card_last_4 = None
    assert (pay.amount, pay.card_last_4, pay.marketplace_amount) == ("12.50", None, "2")
    assert payments.data.payments[0].amount == "1"


@pytest.mark.parametrize("target,prop,value,exc,message", [
    ("invoice", "amount_due", 2 ** 63, OverflowError, None),
    ("invoice", "id", None, TypeError, "argument 'id': 'NoneType' object cannot be cast as 'str'"),
    ("invoice", "lines", [_core.Payment], TypeError, "argument 'lines': 'type' object cannot be cast as 'InvoiceLine'"),
    ("payment", "amount", 1250, TypeError, "argument 'amount': 'int' object cannot be cast as 'str'"),
    ("payment", "currency", None, TypeError, "argument 'currency': 'NoneType' object cannot be cast as 'str'"),
    ("data", "payments", "ab", TypeError,
     "argument 'payments': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    ("data", "payments", set(), TypeError, "argument 'payments': 'set' object cannot be cast as 'Sequence'"),
    ("envelope", "data", "payments.data", TypeError,
     "argument 'data': 'ListPaymentsData' object cannot be cast as 'ListInvoicesData'"),
], ids=["amount-overflow", "id-none", "lines-wrong-element", "payment-amount-int", "currency-none", "payments-str",
        "payments-set", "data-wrong-class"])
async def test_failed_writes_leave_the_instance_unchanged(server, admin, target, prop, value, exc, message):
    invoices, payments = await responses(server, admin)
    obj = {"invoice": invoices.data.invoices[0], "payment": payments.data.payments[0], "data": payments.data,
           "envelope": invoices}[target]
    if value == "payments.data":
        value = payments.data
    before = plain(getattr(obj, prop))
    with pytest.raises(exc) as info:
        setattr(obj, prop, value)
    if message is not None:
        assert str(info.value) == message
    assert plain(getattr(obj, prop)) == before
    with pytest.raises(AttributeError) as info:
        delattr(obj, prop)
    assert str(info.value) == "can't delete attribute"
