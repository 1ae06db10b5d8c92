// src/core/http/address_handover.cc — the addresses curl's hops connect to: looked up by us, handed over whole.
#include "address_handover.h"

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "curl_transport.h"
#include "dial.h"
#include "proxy.h"

namespace trv::http {
namespace {

// How long what a pool's hops found for their names is given to curl before they are looked up again.
constexpr std::int64_t kNamesFreshNs = 60'000'000'000;

/// Whether `a` is an IPv6 address with a scope, which curl's text of it would lose.
bool scoped(const rt::Address& a) noexcept {
  return a.addr.ss_family == AF_INET6 && reinterpret_cast<const sockaddr_in6&>(a.addr).sin6_scope_id != 0;
}

/// Whether `a` is of the discard-only prefix 100::/64 that stand-ins are taken from.
bool stand_in_prefix(const in6_addr& a) noexcept {
  static constexpr unsigned char kPrefix[8] = {0x01, 0x00, 0, 0, 0, 0, 0, 0};
  return std::memcmp(a.s6_addr, kPrefix, sizeof kPrefix) == 0;
}

/// A stand-in address never given before in this process, with `port`.
rt::Address next_stand_in(std::uint32_t port) noexcept {
  static std::uint64_t serial = 0;  // reactor thread
  rt::Address a;
  auto& v6 = reinterpret_cast<sockaddr_in6&>(a.addr);
  v6.sin6_family = AF_INET6;
  v6.sin6_addr.s6_addr[0] = 0x01;
  std::uint64_t n = ++serial;
  for (int i = 15; i >= 8; --i, n >>= 8) v6.sin6_addr.s6_addr[i] = static_cast<unsigned char>(n & 0xff);
  a.len = sizeof(sockaddr_in6);
  rt::set_port(a, static_cast<std::uint16_t>(port));
  return a;
}

/// What curl looks up for hops to one origin: names, each with the port it looks it up with, and whether an address
/// is among them (left out of `names`, as it needs no look-up).
struct CurlNames {
  std::vector<std::pair<std::string, std::uint32_t>> names;
  bool numeric = false;
};

/// What curl looks up for a hop to `o`: the proxy's host when one is set, and the origin's unless a proxy looks it up
/// (an HTTP or HTTPS proxy, socks4a, socks5h). Throws on allocation failure.
CurlNames curl_names(const ClientCore& core, const Origin& o) {
  CurlNames out;
  const auto add = [&out](std::string bare, std::uint32_t port) {
    if (bare.empty()) return;
    rt::Address numeric;
    if (rt::numeric_address(bare, numeric)) {
      out.numeric = true;
    } else {
      out.names.emplace_back(std::move(bare), port);
    }
  };
  const char* proxy = select_proxy(core.proxy, o.scheme, o.host);
  bool origin = *proxy == '\0';
  if (!origin) {
    std::optional<ProxyEndpoint> at = proxy_endpoint(proxy);
    if (!at) return out;  // curl refuses it, looking nothing up
    add(std::move(at->host), at->port);
    origin = at->scheme == "socks4" || at->scheme == "socks5";
  }
  if (origin) add(bare_host(o.host), o.port);
  return out;
}

/// `names` (null when the hops need none; `numeric`: curl also "looks up" an address, which it does without a
/// thread) were found now for the hops of `pool`: they serve its hops while fresh.
void keep_names(ClientCore::Pool& pool, std::shared_ptr<const FoundNames> names, bool numeric) noexcept {
  // Connections made from the names before may still be opening.
  if (pool.names != names) pool.names_before = std::move(pool.names);
  pool.names = std::move(names);
  pool.names_found = Clock::now();
  pool.names_until_ns = rt::now_ns() + kNamesFreshNs;
  pool.names_loaded = pool.names == nullptr;
  pool.numeric_host = numeric;
}

/// The current hop of `t` goes to curl with t.names, which its look-ups have just found (`numeric`: an address is
/// looked up too).
void hand_to_curl(Transfer& t, bool numeric) noexcept {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.deadline - Clock::now()).count();
  if (left <= 0) return fail(t, HttpFailure::Kind::Timeout, Stage::Send);
  ClientCore::Pool* pool = t.client->core().pool_for(t.origin);
  // Out of descriptors (or memory) for a new pool: the request cannot get a connection.
  if (pool == nullptr) return fail(t, HttpFailure::Kind::Connect, Stage::Send);
  keep_names(*pool, t.names, numeric);
  add_curl_hop(t, *pool, static_cast<long>(left));
}

/// Looks up the next name of t.lookup_names; once none is left, the hop goes to curl.
void look_up_next(Transfer& t) noexcept {
  if (t.lookup_names.empty()) {
    t.names = std::move(t.found_names);
    return hand_to_curl(t, t.lookup_numeric);
  }
  if (!t.name_wait.start(t.lookup_names.back().first, &t.client->core())) {
    fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
}

}  // namespace

bool add_found(FoundNames& names, const std::string& name, std::uint32_t port, const rt::Addresses& found) noexcept {
  try {
    // "+": an entry curl reads as a name whatever its first character (a leading "-" would remove one). It ages
    // in the pool's cache (CURLOPT_DNS_CACHE_TIMEOUT), far slower than the names are looked up again.
    std::string entry = "+" + name + ":" + std::to_string(port) + ":";
    bool any = false;
    for (const rt::Address& a : found) {
      rt::Address given = a;
      if (scoped(a)) {
        rt::Address real = a;
        rt::set_port(real, static_cast<std::uint16_t>(port));
        given = next_stand_in(port);
        names.stand_ins.emplace_back(given, real);
      }
      const std::string text = rt::address_text(given);
      if (text.empty()) continue;
      if (any) entry += ',';
      entry += text;
      any = true;
    }
    if (!any) return true;  // curl finds no address for the name: the hop fails to connect
    curl_slist* l = curl_slist_append(names.entries.get(), entry.c_str());
    if (l == nullptr) return false;
    names.entries.release();
    names.entries.reset(l);
    return true;
  } catch (...) {
    return false;
  }
}

bool restore_address(const ClientCore::Pool& pool, const Transfer& t, curl_sockaddr& a) noexcept {
  if (a.family != AF_INET6 || a.addrlen < sizeof(sockaddr_in6)) return true;
  sockaddr_in6 given;
  std::memcpy(&given, &a.addr, sizeof given);
  if (!stand_in_prefix(given.sin6_addr)) return true;
  for (const FoundNames* names : {t.names.get(), pool.names.get(), pool.names_before.get()}) {
    if (names == nullptr) continue;
    for (const auto& [stand_in, real] : names->stand_ins) {
      const auto& s = reinterpret_cast<const sockaddr_in6&>(stand_in.addr);
      if (std::memcmp(&s.sin6_addr, &given.sin6_addr, sizeof given.sin6_addr) != 0) continue;
      // curl's address has room for any socket address (its callback may change it) and connects to it as left.
      std::memcpy(reinterpret_cast<unsigned char*>(&a) + offsetof(curl_sockaddr, addr), &real.addr, real.len);
      a.addrlen = real.len;
      return true;
    }
  }
  return false;
}

void hand_over_addresses(ClientCore& core, const Origin& o, const Dialled& d) noexcept {
  if (d.found.empty()) return;
  try {
    const CurlNames names = curl_names(core, o);
    if (names.numeric || names.names.size() != 1 || names.names.front().first != d.name ||
        names.names.front().second != d.port) {
      return;
    }
    auto found = std::make_shared<FoundNames>();
    if (!add_found(*found, d.name, d.port, d.found)) return;
    ClientCore::Pool* pool = core.pool_for(o);
    if (pool == nullptr) return;
    keep_names(*pool, std::move(found), false);
    pool->check_empty();  // closed again unless a hop comes
  } catch (...) {
  }
}

bool look_up_again(Transfer& t, ClientCore::Pool& pool, CURLcode result) noexcept {
  if (result != CURLE_COULDNT_CONNECT || t.looked_again || pool.names == nullptr) return false;
  const Clock::time_point began = t.deadline - std::chrono::milliseconds(t.client->core().timeout_ms);
  if (pool.names_found >= began) return false;  // found for this call
  t.looked_again = true;
  pool.names_until_ns = 0;  // the next hop to the origin looks its names up
  restart_hop(t);
  return true;
}

void Transfer::NameWait::looked_up(rt::LookupStatus s, const rt::Addresses& found) noexcept {
  Transfer& t = *this->t;
  if (t.finished.load(std::memory_order_relaxed)) return;
  if (s == rt::LookupStatus::NoMemory) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  if (s != rt::LookupStatus::Found) return fail(t, HttpFailure::Kind::Connect, Stage::Send);
  try {
    if (t.found_names == nullptr) t.found_names = std::make_shared<FoundNames>();
  } catch (...) {
    return fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  const auto& [name, port] = t.lookup_names.back();
  if (!add_found(*t.found_names, name, port, found)) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  t.lookup_names.pop_back();
  look_up_next(t);
}

void start_curl_hop(Transfer& t, long left_ms) noexcept {
  ClientCore& core = t.client->core();
  core.leave_parent_pools();
  // A name curl would look up is looked up first, on a look-up thread, unless the origin's pool has fresh addresses.
  const auto it = core.pools.find(t.origin);
  if (it != core.pools.end() && it->second->names_until_ns > rt::now_ns()) {
    ClientCore::Pool& pool = *it->second;
    t.names = pool.names_loaded ? nullptr : pool.names;
    return add_curl_hop(t, pool, left_ms);
  }
  t.names.reset();
  t.found_names.reset();
  try {
    CurlNames names = curl_names(core, t.origin);
    t.lookup_names = std::move(names.names);
    t.lookup_numeric = names.numeric;
  } catch (...) {
    return fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  look_up_next(t);
}

}  // namespace trv::http
