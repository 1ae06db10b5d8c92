"""Canned response bodies: a small chain list, a ~1 MB page of endpoints and a 1.24 MB list of chains."""
from __future__ import annotations

import json

ENDPOINT_COUNT = 5000
HELD_CHAIN_COUNT = 10000

_CHAINS = [
    ("ethereum", [("mainnet", "Ethereum Mainnet", 1), ("sepolia", "Sepolia", 11155111)], True),
    ("solana", [("mainnet", "Solana Mainnet", None)], False),
]

_STATUSES = ("active", "paused", "active", "active")
_CHAIN_NETS = (("ethereum", "mainnet"), ("ethereum", "sepolia"), ("polygon", "mainnet"), ("solana", "mainnet"))
_TAGS = ("prod", "staging", "team-a", "archive", "eu")


def chains_body() -> bytes:
    data = []
    for slug, nets, select in _CHAINS:
        networks = []
        for nslug, name, cid in nets:
            n = {"slug": nslug, "name": name}
            if cid is not None:
                n["chain_id"] = cid
            networks.append(n)
        data.append({"slug": slug, "networks": networks, "is_select_chain": select})
    return json.dumps({"data": data}, separators=(",", ":")).encode()


def held_chains_body(count: int = HELD_CHAIN_COUNT) -> bytes:
    """`count` chains of one network each (1.24 MB for 10,000): one small list per element."""
    data = [{"slug": "chain%07d" % i, "networks": [{"slug": "net", "name": "Network %d" % i, "chain_id": i}],
             "is_select_chain": True} for i in range(count)]
    return json.dumps({"data": data}).encode()


def endpoints_body(count: int = ENDPOINT_COUNT) -> bytes:
    data = []
    for i in range(count):
        chain, network = _CHAIN_NETS[i % len(_CHAIN_NETS)]
        name = f"n{(i * 2654435761) % 4294967296:08x}"
        host = f"{name}.rpc.test"
        e = {
            "id": f"ep{i:05d}",
            "name": name,
            "label": f"L{i}" if i % 3 else None,
            "status": _STATUSES[i % len(_STATUSES)],
            "chain": chain,
            "network": network,
            "is_dedicated": i % 7 == 0,
            "is_flat_rate": i % 5 == 0,
            "http_url": f"https://{host}/{i}",
            "wss_url": f"wss://{host}/{i}" if i % 2 == 0 else None,
            "tags": [{"tag_id": 1 + (i + k) % len(_TAGS), "label": _TAGS[(i + k) % len(_TAGS)]} for k in range(1 if i % 3 == 1 else 0)],
        }
        data.append(e)
    body = {"data": data, "pagination": {"total": count, "limit": count, "offset": 0}}
    return json.dumps(body, separators=(",", ":")).encode()


if __name__ == "__main__":
    print(len(chains_body()), len(endpoints_body()), len(held_chains_body()))
    print(chains_body().decode())
    print(endpoints_body(2).decode())
