// src/core/http/h2.h — HTTP/2 over connections of our own (nghttp2 on TLS, through an HTTP proxy's tunnel when
// one is set), driven by the reactor. Each stream's fate comes from its frames: a request goes again only when
// the server refused its stream (RST_STREAM REFUSED_STREAM, or above a GOAWAY's last stream id) or when no byte
// of it was written; a request that leaves its connection spends a per-origin budget. A connection that reads nothing
// for a while is checked with a PING.
#pragma once

#include "transfer.h"

namespace trv::http {

/// Reactor thread. Whether the current hop of `t` goes over HTTP/2 connections of our own: an HTTPS origin not
/// known to choose HTTP/1.1, reached directly or through an http:// proxy.
bool h2_takes(const Transfer& t) noexcept;

/// Reactor thread. Sends the current hop of `t` on a connection of its origin (made when none is usable).
void h2_start(Transfer& t) noexcept;

/// Reactor thread. The current hop of `t` stops here: its stream is reset unless it has ended, or it stops
/// waiting for its connection.
void h2_detach(Transfer& t) noexcept;

/// Reactor thread. The body of `t`, paused for the receive budget, may go on.
void h2_resume(Transfer& t) noexcept;

/// Reactor thread. Closes every HTTP/2 connection of `core`; no transfer may remain.
void h2_close(ClientCore& core) noexcept;

/// A forked child: forgets the connections of `core` made by the parent without writing to them (their sockets
/// are closed by the caller).
void h2_abandon(ClientCore& core) noexcept;

}  // namespace trv::http
