// src/core/http/dial.h — reaching a peer: name look-up, TCP with address fall-back (RFC 8305), an http:// proxy's
// CONNECT tunnel, TLS with ALPN and verification; ends in a verified byte stream. Also the client's TLS context
// and its bounded store of TLS sessions to resume. Reactor thread only.
#pragma once

#include <curl/curl.h>
#include <netdb.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../runtime/lookup.h"
#include "../runtime/reactor.h"
#include "hop.h"

namespace trv::http {

class ClientCore;

/// TLS sessions to resume, one per origin and route (the proxy URL, or none), at most kMaxTlsSessions: the least
/// recently used goes first. Owned by the client; frees its sessions with it.
class TlsSessions {
 public:
  static constexpr std::size_t kMaxTlsSessions = 256;

  TlsSessions() = default;
  TlsSessions(const TlsSessions&) = delete;
  TlsSessions& operator=(const TlsSessions&) = delete;
  ~TlsSessions();

  /// The session kept for `key` (borrowed: SSL_set_session takes its own reference); null when none.
  SSL_SESSION* find(const std::string& key) noexcept;
  /// Keeps `s` for `key` in place of the one before, taking the caller's reference; false (nothing taken) when it
  /// cannot be recorded.
  bool put(const std::string& key, SSL_SESSION* s) noexcept;
  std::size_t size() const noexcept { return index_.size(); }

 private:
  using Entry = std::pair<std::string, SSL_SESSION*>;
  std::list<Entry> order_;  // the most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

/// The client's TLS context (made on first use, over the client's trusted store, which must be loaded): peers
/// verified against it; new sessions go to `core.sessions`. Null, keeping nothing, while the store is not loaded or
/// when an allocation failed.
SSL_CTX* tls_context(ClientCore& core) noexcept;

/// After a handshake failed with the client's TLS context: replaces it with a new one over the same trust store,
/// so that a context OpenSSL set up short (an algorithm it could not load is left out without a word) is not kept;
/// when that cannot be made, the next dial makes one.
void renew_tls_context(ClientCore& core) noexcept;

/// Part `what` of `u`; empty when it has none. Throws std::bad_alloc when curl ran out of memory.
std::string url_part(CURLU* u, CURLUPart what, unsigned flags = 0);

/// The host of an origin or URL as a name look-up takes it: IPv6 literals without their brackets.
std::string bare_host(std::string_view host);

/// Where a proxy URL points: its scheme, its host (an IPv6 literal without brackets) and its port, curl's default
/// when none is given (443 for "https", else 1080).
struct ProxyEndpoint {
  std::string scheme;
  std::string host;
  std::uint32_t port = 0;
};

/// The endpoint of `proxy`; nothing when curl cannot parse it. Throws std::bad_alloc when out of memory.
std::optional<ProxyEndpoint> proxy_endpoint(const char* proxy);

/// Reactor thread. Makes `watch` wait for `events`, `current` being what it waits for now; false on failure or
/// without a watch.
bool rewatch(rt::IoWatch* watch, std::uint32_t& current, std::uint32_t events) noexcept;

/// Reactor thread. Stops watching `fd` (`watch`, if any) and closes it as a socket of `core`; both reset.
void close_watched(ClientCore& core, rt::IoWatch*& watch, int& fd) noexcept;

/// A dial's end: a connected socket (recorded as the client's) with a verified TLS session on it, both the
/// receiver's now, and the protocol the peer chose by ALPN.
struct Dialled {
  Dialled() = default;
  Dialled(Dialled&&) noexcept = default;
  Dialled& operator=(Dialled&&) noexcept = default;
  Dialled(const Dialled&) = delete;  // moved only: a copy allocates (the name, the addresses)
  Dialled& operator=(const Dialled&) = delete;

  int fd = -1;
  SSL* ssl = nullptr;
  bool h2 = false;  // "h2"; else HTTP/1.1
  // The name looked up for it (the origin's host or its proxy's), the port dialled, and the addresses the look-up
  // found (ports set); empty when an address was dialled.
  std::string name;
  std::uint32_t port = 0;
  rt::Addresses found;
};

/// Told how a dial ends, once; the connector does nothing after telling, so the receiver may drop it there.
class DialOwner {
 public:
  /// Reactor thread: the stream is ready.
  virtual void dialled(Dialled d) noexcept = 0;
  /// Reactor thread: the dial failed (the look-up, every address, the tunnel, TLS, or an allocation on the way):
  /// `kind` is Connect.
  virtual void dial_failed(HttpFailure::Kind kind) noexcept = 0;

 protected:
  ~DialOwner() = default;
};

/// Reaches an HTTPS origin, directly or through the client's http:// proxy for it: looks the name up (numeric
/// hosts at once, names on a look-up thread: rt::LookupWait), connects to its addresses in turn, interleaving the
/// families and starting the next attempt after kNextAttemptNs without an answer, or at once when one fails (the
/// first to connect wins, the rest are closed), opens the proxy's tunnel, and makes the TLS handshake, offering the
/// session kept for the origin and route. Has no time limit of its own: its owner drops it at its deadline, a
/// look-up still running then included. Every socket it opens is recorded as the client's while open.
class Connector final : public rt::IoHandler, public std::enable_shared_from_this<Connector> {
 public:
  static constexpr std::int64_t kNextAttemptNs = 200'000'000;

  /// Throws std::bad_alloc (the origin is copied).
  Connector(ClientCore& core, const Origin& origin, DialOwner& owner);
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;
  /// Closes what was not handed over.
  ~Connector();

  /// Reactor thread. Starts; the end is told to the owner, possibly before this returns.
  void start() noexcept;
  /// A forked child: everything is forgotten unwritten (the sockets are closed by the client).
  void abandon() noexcept { abandoned_ = true; }

  void on_io(std::uint32_t events) noexcept override;

 private:
  enum class State : std::uint8_t { Idle, Resolving, Connecting, Tunnel, Trust, Handshake, Done };
  /// One TCP connection attempt.
  struct Attempt final : rt::IoHandler {
    Connector* c = nullptr;
    int fd = -1;
    rt::IoWatch* watch = nullptr;
    void on_io(std::uint32_t events) noexcept override { c->attempt_io(*this, events); }
  };
  struct NextTimer final : rt::Timer {
    Connector* c = nullptr;
    void fire() noexcept override { c->next_attempt(); }
  };
  struct NameWait final : rt::LookupWait {
    Connector* c = nullptr;
    void looked_up(rt::LookupStatus s, const rt::Addresses& found) noexcept override { c->resolved(s, found); }
  };

  void resolved(rt::LookupStatus s, const rt::Addresses& found) noexcept;
  void next_attempt() noexcept;
  void attempt_io(Attempt& a, std::uint32_t events) noexcept;
  void close_attempt(Attempt& a) noexcept;
  /// `a` connected: the others are closed, the tunnel or TLS comes next on its socket.
  void won(Attempt& a) noexcept;
  void tunnel_io() noexcept;
  /// The TLS handshake, once the client's trusted store is loaded (waiting for its load if need be).
  void start_tls() noexcept;
  void begin_tls() noexcept;
  void handshake() noexcept;
  bool watch(std::uint32_t events) noexcept;
  /// Ends the dial: what it holds is closed and the owner told.
  void failed() noexcept;
  void release() noexcept;

  ClientCore& core_;
  Origin origin_;
  DialOwner& owner_;
  State state_ = State::Idle;
  std::string host_;  // what is dialled: the origin's host (bare) or its proxy's
  std::uint32_t port_ = 0;
  bool looked_up_ = false;  // host_ is a name
  bool tunnel_ = false;
  std::string session_key_;  // the origin and the route
  NameWait lookup_;
  std::vector<rt::Address> addrs_;         // with the port set
  std::vector<const rt::Address*> order_;  // the addresses, families interleaved
  std::size_t next_ = 0;                   // the next address of `order_` to try
  std::vector<std::unique_ptr<Attempt>> attempts_;  // in progress
  NextTimer next_timer_;
  int fd_ = -1;  // the connected socket
  rt::IoWatch* watch_ = nullptr;
  std::uint32_t events_ = 0;
  std::string request_;  // the CONNECT request
  std::size_t sent_ = 0;
  bool written_ = false;
  std::string answer_;  // the proxy's answer so far
  SSL* ssl_ = nullptr;
  bool abandoned_ = false;
};

}  // namespace trv::http
