"""HTTP/2 reads: what the server sends together (several streams' frames in one flight, TLS records read ahead of
what one read slice takes) is all taken, each answer whole on its own call, over one connection."""

import asyncio
import json

import pytest

from helpers import DEADLINE, held_until, sdk_for
from support import TlsH2Server


def chains_body(n: int) -> str:
    return json.dumps({"data": [{"slug": f"chain-{i:05d}", "networks": [
        {"slug": "mainnet", "name": "Mainnet", "chain_id": i}]} for i in range(n)]})


# shape: (calls at once, chains per answer: about 80 bytes each); every call's answer is held until all have
# arrived, then the answers go together, their frames in turns
SHAPES = {
    "small-answers-together": (64, 2),
    "answers-beyond-one-read-slice": (64, 100),  # 64 x ~8 KB: more than one slice of the reactor's reads
    "large-answers-together": (16, 3000),  # ~240 KB each, more than a stream window
}


@pytest.mark.parametrize("shape", list(SHAPES))
async def test_answers_sent_together_are_each_taken_whole(trusted_ca, shape):
    calls, chains = SHAPES[shape]
    with TlsH2Server(interleave=True) as server:
        server.route("GET", "/v0/chains", 200, chains_body(chains), hold=held_until(server, calls))
        admin = sdk_for(server.url, timeout_secs=int(DEADLINE)).admin

        results = await asyncio.gather(*(admin.list_chains() for _ in range(calls)))

        assert [[c.networks[0].chain_id for c in r.data] for r in results] == [list(range(chains))] * calls
        assert len(server.requests) == calls
        assert server.connections == 1
