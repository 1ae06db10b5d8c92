"""The two response shapes the benchmark decodes, once per baseline stack.

Each stack decodes into typed objects the way a careful user of that stack would:
dataclasses filled from orjson's dicts, pydantic v2 models via model_validate_json,
msgspec Structs via msgspec.json.decode(type=...).
"""

from dataclasses import dataclass, field
from typing import Optional

# ---- dataclasses (aiohttp + orjson) ----


@dataclass(slots=True)
class DcChainNetwork:
    slug: str
    name: str
    chain_id: Optional[int] = None


@dataclass(slots=True)
class DcChain:
    slug: str
    networks: list[DcChainNetwork] = field(default_factory=list)
    is_select_chain: Optional[bool] = None


@dataclass(slots=True)
class DcListChainsResponse:
    data: list[DcChain] = field(default_factory=list)
    error: Optional[str] = None


@dataclass(slots=True)
class DcEndpointTag:
    tag_id: int
    label: str


@dataclass(slots=True)
class DcEndpoint:
    id: str
    name: str
    status: str
    chain: str
    network: str
    is_dedicated: bool
    is_flat_rate: bool
    http_url: str
    label: Optional[str] = None
    wss_url: Optional[str] = None
    tags: list[DcEndpointTag] = field(default_factory=list)


@dataclass(slots=True)
class DcPagination:
    total: int
    limit: int
    offset: int


@dataclass(slots=True)
class DcGetEndpointsResponse:
    data: list[DcEndpoint] = field(default_factory=list)
    pagination: Optional[DcPagination] = None
    error: Optional[str] = None


def dc_chains(obj: dict) -> DcListChainsResponse:
    return DcListChainsResponse(
        data=[
            DcChain(
                slug=c["slug"],
                networks=[DcChainNetwork(n["slug"], n["name"], n.get("chain_id")) for n in c.get("networks", ())],
                is_select_chain=c.get("is_select_chain"),
            )
            for c in obj.get("data", ())
        ],
        error=obj.get("error"),
    )


def dc_endpoints(obj: dict) -> DcGetEndpointsResponse:
    p = obj.get("pagination")
    return DcGetEndpointsResponse(
        data=[
            DcEndpoint(
                id=e["id"],
                name=e["name"],
                status=e["status"],
                chain=e["chain"],
                network=e["network"],
                is_dedicated=e["is_dedicated"],
                is_flat_rate=e["is_flat_rate"],
                http_url=e["http_url"],
                label=e.get("label"),
                wss_url=e.get("wss_url"),
                tags=[DcEndpointTag(t["tag_id"], t["label"]) for t in e.get("tags", ())],
            )
            for e in obj.get("data", ())
        ],
        pagination=DcPagination(p["total"], p["limit"], p["offset"]) if p is not None else None,
        error=obj.get("error"),
    )


# ---- pydantic v2 (httpx) ----


def pydantic_models():
    from pydantic import BaseModel

    class PdChainNetwork(BaseModel):
        slug: str
        name: str
        chain_id: Optional[int] = None

    class PdChain(BaseModel):
        slug: str
        networks: list[PdChainNetwork] = []
        is_select_chain: Optional[bool] = None

    class PdListChainsResponse(BaseModel):
        data: list[PdChain] = []
        error: Optional[str] = None

    class PdEndpointTag(BaseModel):
        tag_id: int
        label: str

    class PdEndpoint(BaseModel):
        id: str
        name: str
        label: Optional[str] = None
        status: str
        chain: str
        network: str
        is_dedicated: bool
        is_flat_rate: bool
        http_url: str
        wss_url: Optional[str] = None
        tags: list[PdEndpointTag] = []

    class PdPagination(BaseModel):
        total: int
        limit: int
        offset: int

    class PdGetEndpointsResponse(BaseModel):
        data: list[PdEndpoint] = []
        pagination: Optional[PdPagination] = None
        error: Optional[str] = None

    return PdListChainsResponse, PdGetEndpointsResponse


# ---- msgspec Structs (aiohttp transport) ----


def msgspec_models():
    import msgspec

    class MsChainNetwork(msgspec.Struct):
        slug: str
        name: str
        chain_id: Optional[int] = None

    class MsChain(msgspec.Struct):
        slug: str
        networks: list[MsChainNetwork] = []
        is_select_chain: Optional[bool] = None

    class MsListChainsResponse(msgspec.Struct):
        data: list[MsChain] = []
        error: Optional[str] = None

    class MsEndpointTag(msgspec.Struct):
        tag_id: int
        label: str

    class MsEndpoint(msgspec.Struct):
        id: str
        name: str
        status: str
        chain: str
        network: str
        is_dedicated: bool
        is_flat_rate: bool
        http_url: str
        label: Optional[str] = None
        wss_url: Optional[str] = None
        tags: list[MsEndpointTag] = []

    class MsPagination(msgspec.Struct):
        total: int
        limit: int
        offset: int

    class MsGetEndpointsResponse(msgspec.Struct):
        data: list[MsEndpoint] = []
        pagination: Optional[MsPagination] = None
        error: Optional[str] = None

    return MsListChainsResponse, MsGetEndpointsResponse
