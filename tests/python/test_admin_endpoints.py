"""Admin operations on endpoints, their security and rate limits, and the chains list: the request each
call sends, the record it resolves to, and the classes and methods as Python sees them."""


import pytest
from trelvane_sdk import _core

from helpers import Case, plain, rec, run_case, property_names  # noqa: F401


def dbr(data, error=None):
    return rec("DeleteBoolResponse", data=data, error=error)


def single_endpoint(**fields):
    base = dict(id=None, label=None, status=None, chain=None, network=None, http_url=None, wss_url=None,
                security=None, rate_limits=None, tags=[])
    return rec("SingleEndpoint", **{**base, **fields})


def limiter(methods=()):
    return rec("MethodRateLimiter", id="m1", interval="second", methods=list(methods), rate=5, status="enabled",
               created="2024-01-01T00:00:00Z")


LIMITER_JSON = ('{"id":"m1","interval":"second","rate":5,"status":"enabled","created":"2024-01-01T00:00:00Z",'
                '"endpoint_id":"skipped"}')

SNAPSHOT_JSON = (
    '{"options":{"tokens":true,"jwts":false,"domainMasks":true,"domain_masks":false,"ips":null,'
    '"requestFilters":false,"ipCustomHeader":{"value":"X-Real-IP"},"hsts":"enabled"},'
    '"tokens":[{"id":"t1","token":"s1"}],"jwts":[{"id":"j1","public_key":"pk","kid":"k1","name":"n"}],'
    '"referrers":[{"id":"r1"},["r2","https://a.example"]],"domain_masks":[{"id":"d1","domain":"rpc.example"}],'
    '"ips":[],"request_filters":[{"id":"f1"},{"id":"f2","method":["eth_call"]}],"domainMasks":[1]}')

SNAPSHOT = rec(
    "EndpointSecurity",
    options=rec("EndpointSecurityOptions", tokens=True, jwts=False, domain_masks=True, ips=None, referrers=None,
                request_filters=False,
                ip_custom_header=rec("EndpointIpCustomHeaderOption", value="X-Real-IP")),
    tokens=[rec("EndpointToken", id="t1", token="s1")],
    jwts=[rec("EndpointJwt", id="j1", public_key="pk", kid="k1", name="n")],
    referrers=[rec("EndpointReferrer", id="r1", referrer=None),
               rec("EndpointReferrer", id="r2", referrer="https://a.example")],
    domain_masks=[rec("EndpointDomainMask", id="d1", domain="rpc.example")],
    ips=[],
    request_filters=[rec("EndpointRequestFilter", id="f1", method=[]),
                     rec("EndpointRequestFilter", id="f2", method=["eth_call"])])


CASES = [
    Case("get_endpoints",
         lambda a: a.get_endpoints(
             tag_labels=["t1", "t2"], tag_ids=(-3, 0), is_flat_rate=True, dedicated=False, labels=["x", "\u00e9"],
             statuses=["active", "paused"], networks=["eth-mainnet", ""], sort_direction="desc", sort_by="name",
             search="a b&c", offset=-1, limit=10),
         '{"data":[{"id":"e1","name":"sub","label":null,"status":"active","chain":"ethereum","network":"mainnet",'
         '"is_dedicated":false,"is_flat_rate":true,"http_url":"https://h","created_at":{"deep":[1,{"x":null}]},'
         '"tags":[{"tag_id":7,"label":"prod"}]}],"pagination":{"total":4294967296,"limit":10,"offset":0}}',
         "GET",
         "/v0/endpoints?limit=10&offset=-1&search=a+b%26c&sort_by=name&sort_direction=desc"
         "&networks%5B%5D=eth-mainnet&networks%5B%5D=&statuses%5B%5D=active&statuses%5B%5D=paused"
         "&labels%5B%5D=x&labels%5B%5D=%C3%A9&dedicated=false&is_flat_rate=true&tag_ids%5B%5D=-3&tag_ids%5B%5D=0"
         "&tag_labels%5B%5D=t1&tag_labels%5B%5D=t2",
         b"",
         rec("GetEndpointsResponse",
             data=[rec("Endpoint", id="e1", name="sub", label=None, status="active", chain="ethereum",
                       network="mainnet", is_dedicated=False, is_flat_rate=True, http_url="https://h", wss_url=None,
                       tags=[rec("EndpointTag", tag_id=7, label="prod")])],
             pagination=rec("Pagination", total=4294967296, limit=10, offset=0), error=None)),
    Case("get_endpoints_no_arguments", lambda a: a.get_endpoints(), '{"data":[],"error":"quota"}',
         "GET", "/v0/endpoints", b"", rec("GetEndpointsResponse", data=[], pagination=None, error="quota")),
    Case("create_endpoint", lambda a: a.create_endpoint(network="mainnet", chain="ethereum"),
         '{"data":{"id":"e1","chain":"ethereum","network":"mainnet","http_url":"https://h","tags":[],'
         '"rate_limits":{"rps":5,"rate_limit_by_ip":true},"security":{"options":{}}}}',
         "POST", "/v0/endpoints", b'{"chain":"ethereum","network":"mainnet"}',
         rec("CreateEndpointResponse",
             data=single_endpoint(
                 id="e1", chain="ethereum", network="mainnet", http_url="https://h",
                 rate_limits=rec("EndpointRateLimits", rate_limit_by_ip=True, account=None, rps=5, rpm=None,
                                 rpd=None),
                 security=rec("EndpointSecurity",
                              options=rec("EndpointSecurityOptions", tokens=None, jwts=None, domain_masks=None,
                                          ips=None, referrers=None, request_filters=None, ip_custom_header=None),
                              tokens=None, jwts=None, referrers=None, domain_masks=None, ips=None,
                              request_filters=None)),
             error=None)),
    Case("show_endpoint", lambda a: a.show_endpoint("a b/c?d#\u00e9"), '{"error":"not found"}',
         "GET", "/v0/endpoints/a%20b%2Fc%3Fd%23%C3%A9", b"", rec("ShowEndpointResponse", data=None, error="not found")),
    Case("update_endpoint", lambda a: a.update_endpoint("e1", label='say "hi"\n'), "true",
         "PATCH", "/v0/endpoints/e1", b'{"label":"say \\"hi\\"\\n"}', None),
    Case("archive_endpoint", lambda a: a.archive_endpoint("e1"), "", "DELETE", "/v0/endpoints/e1", b"", None,
         status=204),
    Case("update_endpoint_status", lambda a: a.update_endpoint_status("e1", "stopped"), '{"data":"ok"}',
         "PATCH", "/v0/endpoints/e1/status", b'{"status":"stopped"}',
         rec("UpdateEndpointStatusResponse", data="ok", error=None)),
    Case("create_tag", lambda a: a.create_tag("e1"), '{"data":{"id":1,"label":"t"}}',
         "POST", "/v0/endpoints/e1/tags", b"{}", None),
    Case("delete_tag", lambda a: a.delete_tag("e1", "5"), "", "DELETE", "/v0/endpoints/e1/tags/5", b"", None),
    Case("get_security_options", lambda a: a.get_security_options("e1"),
         '{"data":[{"option":"tokens","status":"enabled","extra":1},'
         '["ipCustomHeader","enabled","X-Real-IP"],{"option":"cors","status":"off","value":null}]}',
         "GET", "/v0/endpoints/e1/security_options", b"",
         rec("GetSecurityOptionsResponse", error=None, data=[
             rec("SecurityOption", option="tokens", status="enabled", value=None),
             rec("SecurityOption", option="ipCustomHeader", status="enabled", value="X-Real-IP"),
             rec("SecurityOption", option="cors", status="off", value=None)])),
    Case("update_security_options",
         lambda a: a.update_security_options("e1", ip_custom_header="", hsts="enabled", tokens="disabled",
                                             domain_masks="maybe"),
         '{"data":[],"error":"partial"}',
         "PATCH", "/v0/endpoints/e1/security_options",
         b'{"options":{"tokens":"disabled","domainMasks":"maybe","hsts":"enabled","ipCustomHeader":""}}',
         rec("UpdateSecurityOptionsResponse", data=[], error="partial")),
    Case("update_security_options_no_toggles", lambda a: a.update_security_options("e1"), "{}",
         "PATCH", "/v0/endpoints/e1/security_options", b'{"options":{}}',
         rec("UpdateSecurityOptionsResponse", data=[], error=None)),
    Case("create_token", lambda a: a.create_token("e1"), '{"data":{"id":"t9","token":"secret"}}',
         "POST", "/v0/endpoints/e1/security/tokens", b"", None, status=201),
    Case("delete_token", lambda a: a.delete_token("e1", "t1"), '{"data":true}',
         "DELETE", "/v0/endpoints/e1/security/tokens/t1", b"", dbr(True)),
    Case("create_referrer", lambda a: a.create_referrer("e1", referrer="https://a.example/x"), "",
         "POST", "/v0/endpoints/e1/security/referrers", b'{"referrer":"https://a.example/x"}', None),
    Case("delete_referrer", lambda a: a.delete_referrer("e1", "r1"), '{"data":false,"error":"gone"}',
         "DELETE", "/v0/endpoints/e1/security/referrers/r1", b"", dbr(False, "gone")),
    Case("create_ip", lambda a: a.create_ip("e1"), "", "POST", "/v0/endpoints/e1/security/ips", b"{}", None),
    Case("delete_ip", lambda a: a.delete_ip("e1", "i1"), "{}",
         "DELETE", "/v0/endpoints/e1/security/ips/i1", b"", dbr(None)),
    Case("create_domain_mask", lambda a: a.create_domain_mask("e1", "rpc.example.com"), "",
         "POST", "/v0/endpoints/e1/security/domain_masks", b'{"domain_mask":"rpc.example.com"}', None),
    Case("delete_domain_mask", lambda a: a.delete_domain_mask("e1", "d1"), "[true,null]",
         "DELETE", "/v0/endpoints/e1/security/domain_masks/d1", b"", dbr(True)),
    Case("create_jwt", lambda a: a.create_jwt("e1", name="n", public_key="pk", kid="k1"), "",
         "POST", "/v0/endpoints/e1/security/jwts", b'{"public_key":"pk","kid":"k1","name":"n"}', None),
    Case("delete_jwt", lambda a: a.delete_jwt("e1", "j1"), "", "DELETE", "/v0/endpoints/e1/security/jwts/j1", b"",
         None, status=204),
    Case("create_request_filter", lambda a: a.create_request_filter("e1", method=("eth_call", "eth_call", "")),
         '{"data":{"id":"rf1"}}',
         "POST", "/v0/endpoints/e1/security/request_filters", b'{"method":["eth_call","eth_call",""]}',
         rec("CreateRequestFilterResponse", data=rec("CreateRequestFilterData", id="rf1"), error=None)),
    Case("update_request_filter", lambda a: a.update_request_filter("e1", "rf1", method=[]), '{"data":{"id":"rf1"}}',
         "PUT", "/v0/endpoints/e1/security/request_filters/rf1", b'{"method":[]}', None),
    Case("delete_request_filter", lambda a: a.delete_request_filter("e1", "rf1"), "not json",
         "DELETE", "/v0/endpoints/e1/security/request_filters/rf1", b"", None),
    Case("enable_multichain", lambda a: a.enable_multichain("e1"), "not json",
         "POST", "/v0/endpoints/e1/enable_multichain", b"", None),
    Case("disable_multichain", lambda a: a.disable_multichain("e1"), "",
         "POST", "/v0/endpoints/e1/disable_multichain", b"", None, status=204),
    Case("create_or_update_ip_custom_header", lambda a: a.create_or_update_ip_custom_header("e1", "X-Forwarded-For"),
         '{"data":{"header_name":"X-Forwarded-For"}}',
         "PATCH", "/v0/endpoints/e1/ip_custom_header", b'{"header_name":"X-Forwarded-For"}',
         rec("CreateOrUpdateIpCustomHeaderResponse", data=rec("IpCustomHeaderData", header_name="X-Forwarded-For"),
             error=None)),
    Case("delete_ip_custom_header", lambda a: a.delete_ip_custom_header("e1"), '{"data":true,"error":null}',
         "DELETE", "/v0/endpoints/e1/ip_custom_header", b"", dbr(True)),
    Case("get_method_rate_limits", lambda a: a.get_method_rate_limits("e1"),
         '{"data":{"rate_limiters":[' + LIMITER_JSON + ']}}',
         "GET", "/v0/endpoints/e1/method-rate-limits", b"",
         rec("GetMethodRateLimitsResponse", data=rec("GetMethodRateLimitsData", rate_limiters=[limiter()]),
             error=None)),
    Case("create_method_rate_limit", lambda a: a.create_method_rate_limit("e1", "second", ["eth_call"], -1),
         '{"data":' + LIMITER_JSON[:-1] + ',"methods":["eth_call"]}}',
         "POST", "/v0/endpoints/e1/method-rate-limits", b'{"interval":"second","methods":["eth_call"],"rate":-1}',
         rec("CreateMethodRateLimitResponse", data=limiter(["eth_call"]), error=None)),
    Case("update_method_rate_limit", lambda a: a.update_method_rate_limit("e1", "m1", rate=7, status="disabled"),
         '{"data":null,"error":"no such limiter"}',
         "PATCH", "/v0/endpoints/e1/method-rate-limits/m1", b'{"status":"disabled","rate":7}',
         rec("UpdateMethodRateLimitResponse", data=None, error="no such limiter")),
    Case("delete_method_rate_limit", lambda a: a.delete_method_rate_limit("e1", "m1"), "",
         "DELETE", "/v0/endpoints/e1/method-rate-limits/m1", b"", None, status=204),
    Case("update_rate_limits", lambda a: a.update_rate_limits("e1", rpd=500, rps=1), "",
         "PUT", "/v0/endpoints/e1/rate-limits", b'{"rate_limits":{"rps":1,"rpd":500}}', None),
    Case("update_rate_limits_no_limits", lambda a: a.update_rate_limits("e1"), "",
         "PUT", "/v0/endpoints/e1/rate-limits", b'{"rate_limits":{}}', None),
    Case("list_chains", lambda a: a.list_chains(),
         '{"data":[{"slug":"ethereum","networks":[{"slug":"mainnet","name":"Mainnet","chain_id":1},'
         '{"slug":"big","name":"Big","chain_id":4294967296,"extra":{}},{"slug":"x","name":"X","chain_id":null}],'
         '"is_select_chain":true},{"slug":"solana"}]}',
         "GET", "/v0/chains", b"",
         rec("ListChainsResponse", error=None, data=[
             rec("Chain", slug="ethereum", is_select_chain=True, networks=[
                 rec("ChainNetwork", slug="mainnet", name="Mainnet", chain_id=1),
                 rec("ChainNetwork", slug="big", name="Big", chain_id=4294967296),
                 rec("ChainNetwork", slug="x", name="X", chain_id=None)]),
             rec("Chain", slug="solana", networks=[], is_select_chain=None)])),
    Case("get_endpoint_security", lambda a: a.get_endpoint_security("e1"), '{"data":' + SNAPSHOT_JSON + "}",
         "GET", "/v0/endpoints/e1/security", b"",
         rec("GetEndpointSecurityResponse", data=SNAPSHOT, error=None)),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
async def test_operation_request_and_result(server, admin, case):
    await run_case(server, admin, case)


OPS_IN_ORDER = [
    "get_endpoints", "create_endpoint", "show_endpoint", "update_endpoint", "archive_endpoint",
    "update_endpoint_status", "create_tag", "delete_tag", "get_security_options", "update_security_options",
    "create_token", "delete_token", "create_referrer", "delete_referrer", "create_ip", "delete_ip",
    "create_domain_mask", "delete_domain_mask", "create_jwt", "delete_jwt", "create_request_filter",
    "update_request_filter", "delete_request_filter", "enable_multichain", "disable_multichain",
    "create_or_update_ip_custom_header", "delete_ip_custom_header", "get_method_rate_limits",
    "create_method_rate_limit", "update_method_rate_limit", "delete_method_rate_limit", "update_rate_limits",
    "list_chains", "get_endpoint_security",
]


def test_every_operation_has_a_case():
    ops = [n for n, d in vars(_core.AdminApiClient).items() if callable(d) and not n.startswith("_")]
    covered = {c.call.__code__.co_names[0] for c in CASES}
    assert covered >= set(OPS_IN_ORDER)
    assert [n for n in ops if n in OPS_IN_ORDER] == OPS_IN_ORDER




@pytest.mark.parametrize("call,param", [
    (lambda a: a.show_endpoint(""), "id"),
    (lambda a: a.delete_tag("e1", ".."), "tag_id"),
    (lambda a: a.update_method_rate_limit("e1", ".", rate=1), "method_rate_limit_id"),
    (lambda a: a.update_request_filter("..", "rf1"), "id"),
], ids=["empty-id", "dotdot-tag_id", "dot-limiter-id", "dotdot-id-first"])
def test_path_argument_that_is_no_segment_is_refused(server, admin, call, param):
    with pytest.raises(ValueError) as e:
        call(admin)
    assert str(e.value) == f"argument '{param}': a path segment must not be empty, \".\" or \"..\""
    assert server.requests == []


def segment_error(param):
    return f"argument '{param}': a path segment must not be empty, \".\" or \"..\""


@pytest.mark.parametrize("call,exc,message", [
    (lambda c: c.admin.update_request_filter(".", 5), ValueError, segment_error("id")),
    (lambda c: c.admin.update_request_filter("e1", "..", method="get"), ValueError,
     segment_error("request_filter_id")),
    (lambda c: c.admin.update_request_filter(5, "."), TypeError,
     "argument 'id': 'int' object cannot be cast as 'str'"),
    (lambda c: c.admin.update_method_rate_limit("", "x", rate=2 ** 40), ValueError, segment_error("id")),
    (lambda c: c.admin.update_method_rate_limit("e1", "..", rate="1"), ValueError,
     segment_error("method_rate_limit_id")),
    (lambda c: c.admin.delete_tag(None, ""), TypeError,
     "argument 'id': 'NoneType' object cannot be cast as 'str'"),
    (lambda c: c.kvstore.list_contains_item(".", 1), ValueError, segment_error("key")),
    (lambda c: c.kvstore.list_contains_item("k", ""), ValueError, segment_error("item")),
    (lambda c: c.kvstore.update_list("..", add_items="ab"), ValueError, segment_error("key")),
    (lambda c: c.webhooks.update_webhook_template(".", template_args=1), ValueError, segment_error("webhook_id")),
    (lambda c: c.webhooks.update_webhook("", name=b"x"), ValueError, segment_error("id")),
    (lambda c: c.streams.update_stream("..", region=7), ValueError, segment_error("id")),
], ids=["id-before-bad-filter-id", "filter-id-before-bad-method", "bad-id-before-segment",
        "id-before-overflow", "limiter-id-before-bad-rate", "earlier-bad-argument-wins",
        "kv-key-before-bad-item", "kv-item", "kv-key-before-bad-items", "webhook-id-before-bad-template",
        "webhook-id-before-bad-name", "stream-id-before-bad-region"])
def test_path_segment_is_refused_in_signature_order(server, clients, call, exc, message):
    with pytest.raises(exc) as e:
        call(clients)
    assert type(e.value) is exc and str(e.value) == message
    assert server.requests == []


def test_record_classes_have_no_signature_and_no_constructor():
    for name in ["GetEndpointsRequest", "EndpointSecurity", "DeleteBoolResponse", "ListChainsResponse",
                 "GetEndpointSecurityResponse"]:
        cls = getattr(_core, name)
        assert cls.__text_signature__ is None
        with pytest.raises(TypeError):
            cls()


@pytest.mark.parametrize("cls,doc,props", [
    ("EndpointSecurity",
     "Security configuration for an endpoint \u2014 the aggregate of tokens, JWTs,\nreferrers, domain masks, IPs, "
     "and request filters plus their enabled\ntoggles.",
     ["options", "tokens", "jwts", "referrers", "domain_masks", "ips", "request_filters"]),
    ("EndpointSecurityOptions", "Boolean toggles controlling which security features are enabled.",
     ["tokens", "jwts", "domain_masks", "ips", "referrers", "request_filters", "ip_custom_header"]),
    ("SecurityOptionsUpdate",
     "Per-feature toggles for `update_security_options`. Each field accepts\n`enabled` or `disabled`.",
     ["tokens", "referrers", "jwts", "ips", "domain_masks", "hsts", "cors", "request_filters", "ip_custom_header"]),
    ("UpdateMethodRateLimitRequest",
     "Parameters for `update_method_rate_limit`. Only provided fields are changed.", ["methods", "status", "rate"]),
    ("Pagination", "Pagination metadata for admin list responses.", ["total", "limit", "offset"]),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_class_docstring_and_property_order(cls, doc, props):
    t = getattr(_core, cls)
    assert t.__doc__ == doc
    assert property_names(t) == props


@pytest.mark.parametrize("cls,prop,doc", [
    ("EndpointSecurityOptions", "domain_masks", "Whether domain masking is enabled."),
    ("EndpointIpCustomHeaderOption", "value", "Header name (e.g. `X-Forwarded-For`)."),
    ("DeleteBoolResponse", "data", "`true` when the deletion succeeded."),
    ("CreateDomainMaskRequest", "domain_mask", "Custom domain that will mask the endpoint's Trelvane URL."),
    ("EndpointRateLimits", "rate_limit_by_ip", "Whether rate limits are applied per client IP instead of per endpoint."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_property_docstrings(cls, prop, doc):
    assert vars(getattr(_core, cls))[prop].__doc__ == doc


@pytest.mark.parametrize("name,signature,doc", [
    ("get_endpoints",
     "($self, limit=None, offset=None, search=None, sort_by=None, sort_direction=None, networks=None, "
     "statuses=None, labels=None, dedicated=None, is_flat_rate=None, tag_ids=None, tag_labels=None)",
     "Returns a paginated list of endpoints on the account. Supports searching\n"
     "by subdomain or label, filtering by networks, statuses, labels, and\n"
     "tags, and sorting. The response includes endpoint metadata (id, label,\n"
     "status, chain/network, HTTP and WebSocket URLs, tags) plus\n"
     "total/limit/offset pagination info."),
    ("list_chains", "($self)",
     "Returns all chains supported by Trelvane along with their networks.\n"
     "Each entry includes the chain slug and its network slugs and names."),
    ("create_domain_mask", "($self, id, domain_mask=None)",
     "Adds a domain mask to an endpoint \u2014 a custom domain used to hide the\n"
     "endpoint's Trelvane URL so requests can be routed through your own\n"
     "domain."),
    ("update_method_rate_limit", "($self, id, method_rate_limit_id, methods=None, status=None, rate=None)",
     "Updates an existing method rate limit on an endpoint. Accepts the\n"
     "methods to apply the limit to, the desired `status`, and the `rate`."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_method_signature_and_docstring(name, signature, doc):
    method = getattr(_core.AdminApiClient, name)
    assert (method.__text_signature__, method.__doc__) == (signature, doc)
