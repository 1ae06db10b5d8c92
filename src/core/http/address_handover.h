// src/core/http/address_handover.h — the addresses curl's hops connect to: each name curl would look up is looked
// up on a look-up thread of ours first (rt::LookupWait) and handed to curl with what was found, whole (family, IPv6
// scope, port); a connection refused at addresses kept from an earlier call's look-up looks its names up again.
// Reactor thread only.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../runtime/lookup.h"
#include "transfer.h"

namespace trv::http {

/// What the look-ups of a hop's names found, as curl is given it: CURLOPT_RESOLVE entries, in which an address
/// curl's text would not carry whole (an IPv6 address with a scope) is a stand-in of its own, and the real address
/// of each stand-in, put back when curl opens a socket for it.
struct FoundNames {
  SlistPtr entries;
  std::vector<std::pair<rt::Address, rt::Address>> stand_ins;  // stand-in, real; ports set
};

/// Adds what the look-up of `name` found to `names`, for curl's connections to `port`; false when out of memory.
bool add_found(FoundNames& names, const std::string& name, std::uint32_t port, const rt::Addresses& found) noexcept;

/// In curl's CURLOPT_OPENSOCKETFUNCTION for the current hop of `t`, in `pool`: `a` is made the real address when
/// it is a stand-in; false when it is one whose real address is no longer known (nothing to connect to).
bool restore_address(const ClientCore::Pool& pool, const Transfer& t, curl_sockaddr& a) noexcept;

/// A connection made by our own dialler for `o` chose HTTP/1.1: curl's hops to `o` are given the addresses its
/// look-up found (d.found for d.name), when that is the name curl would look up.
void hand_over_addresses(ClientCore& core, const Origin& o, const Dialled& d) noexcept;

/// The current hop of `t`, in `pool`, failed with `result` before any byte of it was sent. When its connection was
/// refused or found no route at addresses kept from a look-up before the call began, and the call has not done so
/// yet, the pool's names are looked up again and the hop goes again (true).
bool look_up_again(Transfer& t, ClientCore::Pool& pool, CURLcode result) noexcept;

}  // namespace trv::http
