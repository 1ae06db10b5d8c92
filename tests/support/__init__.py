"""Loopback servers for the Python tests: recording HTTP/1.1, HTTPS with HTTP/2, forward proxy, TCP relay."""

from .base import LoopbackServer, unused_port
from .http1 import Recorded
from .proxy import ForwardProxy
from .recording import FAULTS, RecordingServer, Reply
from .relay import TcpRelay
from .tls import LoopbackCA, TlsH2Server, loopback_ca

__all__ = [
    "FAULTS",
    "ForwardProxy",
    "LoopbackCA",
    "LoopbackServer",
    "Recorded",
    "RecordingServer",
    "Reply",
    "TcpRelay",
    "TlsH2Server",
    "loopback_ca",
    "unused_port",
]
