// src/core/http/curl_transport.h — HTTP/1.x through libcurl (curl_transport.cc): the entry points of the request's
// life (client.cc) into it.
#pragma once

#include "transfer.h"

namespace trv::http {

/// Reactor thread. Sends the current hop of `t` through curl, on a connection of the pool of its origin, with
/// `left_ms` of its time left, once the names curl connects to are looked up (address_handover.cc); fails `t` when
/// it cannot.
void start_curl_hop(Transfer& t, long left_ms) noexcept;

/// Reactor thread. Adds the current hop of `t` to `pool`, the pool of its origin, with `left_ms` of its time left,
/// curl given t.names for the names it connects to (address_handover.h); fails `t` when it cannot.
void add_curl_hop(Transfer& t, ClientCore::Pool& pool, long left_ms) noexcept;

/// Reactor thread. Takes the running hop of `t` off its pool and gives its handle back, unfinished.
void curl_detach(Transfer& t) noexcept;

}  // namespace trv::http
