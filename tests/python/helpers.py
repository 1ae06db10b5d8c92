"""Small helpers shared by the Python tests."""

import types
from dataclasses import dataclass
from typing import Any, Callable

from trelvane_sdk import _core
from trelvane_sdk._core import AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, StreamsConfig, TrelvaneSdk, \
    WebhooksConfig

API_KEY = "test-key-123"


def sdk_for(base, timeout_secs=None, api_key=API_KEY, pool=None):
    """An SDK whose four families all point at `base` (a server URL without path)."""
    http = HttpConfig(timeout_secs=timeout_secs, pool_max_idle_per_host=pool)
    return TrelvaneSdk(SdkFullConfig(
        api_key, http=http,
        admin=AdminConfig(base + "/v0/"), streams=StreamsConfig(base + "/streams/rest/v1/"),
        webhooks=WebhooksConfig(base + "/webhooks/rest/v1/"), kvstore=KvStoreConfig(base + "/kv/rest/v1/")))


CHAINS_BODY = ('{"data":[{"slug":"ethereum","networks":[{"slug":"mainnet","name":"Mainnet","chain_id":1}],'
               '"is_select_chain":true},{"slug":"solana"}]}')


def property_names(cls):
    """The names of a class's properties, in definition order."""
    return [k for k, d in vars(cls).items() if isinstance(d, types.GetSetDescriptorType)]


def plain(value):
    """A record as {"_": class name, property: value, ...}, recursively; other values unchanged."""
    if isinstance(value, list):
        return [plain(v) for v in value]
    cls = type(value)
    if cls.__module__ == "builtins" and cls.__name__ in _core.__all__:
        props = property_names(cls)
        return {"_": cls.__name__, **{k: plain(getattr(value, k)) for k in props}}
    return value


def rec(cls, /, **fields):
    """The plain() form of an instance of class `cls`."""
    return {"_": cls, **fields}


@dataclass
class Case:
    """One operation call: the reply the server gives, the request it must see and the plain() result."""
    id: str
    call: Callable[[Any], Any]
    reply: str  # response body (status 200 unless `status` says otherwise)
    method: str
    target: str
    body: bytes  # b"" when no body is sent
    expected: Any  # plain() of the result
    status: int = 200


async def run_case(server, client, case):
    """Awaits `case.call(client)` against `server` and checks the request seen and the decoded result."""
    server.reply(case.status, case.reply)
    result = await case.call(client)
    [sent] = server.wait_for_requests(1)
    assert (sent.method, sent.target, sent.body) == (case.method, case.target, case.body)
    assert plain(result) == case.expected
