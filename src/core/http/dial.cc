// src/core/http/dial.cc — reaching a peer: name look-up, TCP with address fall-back, an http:// proxy's CONNECT
// tunnel, TLS with ALPN; the client's TLS context (over its trusted store, trust.h) and its TLS sessions.
#include "dial.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "../runtime/runtime.h"
#include "proxy.h"
#include "transfer.h"
#include "userinfo.h"

namespace trv::http {
namespace {

constexpr std::size_t kMaxTunnelHead = 64 << 10;  // a proxy's answer to CONNECT

const unsigned char kAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

struct CurlUrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};


bool is_ip_literal(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

/// What to dial for an origin: the origin itself or its proxy.
struct Route {
  std::string host;  // bare
  std::uint32_t port = 0;
  bool tunnel = false;           // through an HTTP proxy's CONNECT
  std::string connect_request;   // the CONNECT request, when tunnelling
};

/// The CONNECT request for `o` to the proxy `proxy`; nothing when the proxy's credentials are refused.
std::optional<std::string> connect_request(const Origin& o, const char* proxy) {
  const std::optional<Credentials> creds = url_credentials(proxy, UserinfoHop::Proxy);
  if (!creds) return std::nullopt;
  const std::string authority = o.host + ":" + std::to_string(o.port);
  std::string r = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (creds->given) r += "Proxy-Authorization: " + basic_authorization(*creds) + "\r\n";
  r += "\r\n";
  return r;
}

/// The route to `o` through `proxy` ("" for none); nothing when the proxy URL is unusable.
std::optional<Route> route_to(const Origin& o, const char* proxy) {
  Route r;
  if (*proxy == '\0') {
    r.host = bare_host(o.host);
    r.port = o.port;
    return r;
  }
  std::optional<ProxyEndpoint> at = proxy_endpoint(proxy);
  if (!at) return std::nullopt;
  r.host = std::move(at->host);
  r.port = at->port;
  if (r.host.empty() || r.port == 0 || r.port > 65535) return std::nullopt;
  r.tunnel = true;
  std::optional<std::string> request = connect_request(o, proxy);
  if (!request) return std::nullopt;
  r.connect_request = std::move(*request);
  return r;
}

/// The addresses of `list` (not empty) in the order they are tried: the families take turns, starting with the
/// first's.
std::vector<const rt::Address*> interleaved(const std::vector<rt::Address>& list) {
  std::vector<const rt::Address*> first, other;
  for (const rt::Address& a : list) {
    (a.addr.ss_family == list.front().addr.ss_family ? first : other).push_back(&a);
  }
  std::vector<const rt::Address*> out;
  out.reserve(first.size() + other.size());
  for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
    if (i < first.size()) out.push_back(first[i]);
    if (i < other.size()) out.push_back(other[i]);
  }
  return out;
}

// ==== TLS sessions: each SSL carries the key its sessions are kept under

void free_key(void*, void* key, CRYPTO_EX_DATA*, int, long, void*) noexcept { delete static_cast<std::string*>(key); }

/// The ex_data index of that key, allocated on first use and again after a failed attempt; -1 while none.
int key_index() noexcept {
  static std::atomic<int> index{-1};
  int i = index.load(std::memory_order_acquire);
  if (i >= 0) return i;
  i = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &free_key);
  int none = -1;
  if (i >= 0 && !index.compare_exchange_strong(none, i, std::memory_order_acq_rel)) i = none;
  return i;
}

/// SSL_CTX's new-session callback: a session the server gave (during the handshake up to TLS 1.2, in a ticket
/// after it with TLS 1.3) is kept for the connection's origin and route.
int on_new_session(SSL* ssl, SSL_SESSION* session) noexcept {
  const int index = key_index();
  const auto* key = index < 0 ? nullptr : static_cast<const std::string*>(SSL_get_ex_data(ssl, index));
  auto* store = static_cast<TlsSessions*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (key == nullptr || store == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
  return store->put(*key, session) ? 1 : 0;
}

/// A context with the settings every connection of `core` shares, its sessions going to `core.sessions`, and the
/// trust store empty; null when it cannot be made whole.
SSL_CTX* new_context(ClientCore& core) noexcept {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                            SSL_MODE_RELEASE_BUFFERS);
  // Sessions are kept in the client's store only, by origin and route.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  if (SSL_CTX_set_app_data(ctx, &core.sessions) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_sess_set_new_cb(ctx, on_new_session);
  return ctx;
}

}  // namespace

// ==== URL pieces

std::string url_part(CURLU* u, CURLUPart what, unsigned flags) {
  char* out = nullptr;
  const CURLUcode rc = curl_url_get(u, what, &out, flags);
  if (rc == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (rc != CURLUE_OK || out == nullptr) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

std::string bare_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

std::optional<ProxyEndpoint> proxy_endpoint(const char* proxy) {
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u) throw std::bad_alloc();
  if (curl_url_set(u.get(), CURLUPART_URL, proxy, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  ProxyEndpoint at;
  at.scheme = url_part(u.get(), CURLUPART_SCHEME);
  at.host = bare_host(url_part(u.get(), CURLUPART_HOST));
  const std::string port = url_part(u.get(), CURLUPART_PORT);
  at.port = !port.empty() ? static_cast<std::uint32_t>(std::strtoul(port.c_str(), nullptr, 10))
                          : at.scheme == "https" ? 443 : 1080;
  return at;
}

// ==== the TLS context and sessions

TlsSessions::~TlsSessions() {
  for (const Entry& e : order_) SSL_SESSION_free(e.second);
}

SSL_SESSION* TlsSessions::find(const std::string& key) noexcept {
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

bool TlsSessions::put(const std::string& key, SSL_SESSION* s) noexcept {
  const auto it = index_.find(key);
  if (it != index_.end()) {
    SSL_SESSION_free(std::exchange(it->second->second, s));
    order_.splice(order_.begin(), order_, it->second);
    return true;
  }
  try {
    order_.emplace_front(key, s);
  } catch (...) {
    return false;
  }
  try {
    index_.emplace(key, order_.begin());
  } catch (...) {
    order_.pop_front();
    return false;
  }
  if (index_.size() > kMaxTlsSessions) {
    index_.erase(order_.back().first);
    SSL_SESSION_free(order_.back().second);
    order_.pop_back();
  }
  return true;
}

SSL_CTX* tls_context(ClientCore& core) noexcept {
  if (core.tls != nullptr) return core.tls;
  X509_STORE* trust = core.trust.get();
  if (trust == nullptr) return nullptr;
  ERR_clear_error();
  SSL_CTX* ctx = new_context(core);
  if (ctx != nullptr) SSL_CTX_set1_cert_store(ctx, trust);
  ERR_clear_error();
  core.tls = ctx;
  return ctx;
}

void renew_tls_context(ClientCore& core) noexcept {
  SSL_CTX* old = std::exchange(core.tls, nullptr);
  if (old == nullptr) return;
  SSL_CTX_free(old);  // connections made with it hold their own references
  tls_context(core);  // over the same store; when it cannot be made now, the next dial makes it
}

// ==== the connector

bool rewatch(rt::IoWatch* watch, std::uint32_t& current, std::uint32_t events) noexcept {
  if (watch == nullptr) return false;
  if (events == current) return true;
  if (!rt::change_io(watch, events)) return false;
  current = events;
  return true;
}

void close_watched(ClientCore& core, rt::IoWatch*& watch, int& fd) noexcept {
  if (watch != nullptr) {
    rt::unwatch_io(watch);
    watch = nullptr;
  }
  if (fd >= 0) {
    core.note_socket(fd, false);
    ::close(fd);
    fd = -1;
  }
}

Connector::Connector(ClientCore& core, const Origin& origin, DialOwner& owner)
    : core_(core), origin_(origin), owner_(owner) {
  next_timer_.c = this;
  lookup_.c = this;
}

Connector::~Connector() { release(); }

void Connector::release() noexcept {
  if (abandoned_) return;
  lookup_.cancel();
  rt::disarm_timer(&next_timer_);
  for (const auto& a : attempts_) close_attempt(*a);
  attempts_.clear();
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  close_watched(core_, watch_, fd_);
  addrs_.clear();
  order_.clear();
}

void Connector::failed() noexcept {
  auto keep = shared_from_this();
  state_ = State::Done;
  release();
  owner_.dial_failed(HttpFailure::Kind::Connect);
}

void Connector::start() noexcept {
  auto keep = shared_from_this();
  state_ = State::Resolving;
  const char* proxy = select_proxy(core_.proxy, origin_.scheme, origin_.host);
  std::optional<Route> route;
  try {
    route = route_to(origin_, proxy);
    if (route) {
      session_key_ = origin_.scheme + "://" + origin_.host + ":" + std::to_string(origin_.port) + " " + proxy;
      host_ = std::move(route->host);
      request_ = std::move(route->connect_request);
    }
  } catch (...) {
    return failed();
  }
  if (!route) return failed();
  port_ = route->port;
  tunnel_ = route->tunnel;
  rt::Address numeric;
  if (rt::numeric_address(host_, numeric)) {
    try {
      return resolved(rt::LookupStatus::Found, rt::Addresses{numeric});
    } catch (...) {
      return failed();
    }
  }
  // A name: looked up on a look-up thread.
  looked_up_ = true;
  if (!lookup_.start(host_, &core_)) return failed();
}

void Connector::resolved(rt::LookupStatus s, const rt::Addresses& found) noexcept {
  if (s != rt::LookupStatus::Found) return failed();  // none found, or no memory to look it up
  try {
    addrs_ = found;
    for (rt::Address& a : addrs_) rt::set_port(a, static_cast<std::uint16_t>(port_));
    order_ = interleaved(addrs_);
  } catch (...) {
    return failed();
  }
  state_ = State::Connecting;
  next_attempt();
}

void Connector::next_attempt() noexcept {
  if (state_ != State::Connecting) return;
  auto keep = shared_from_this();
  rt::disarm_timer(&next_timer_);
  while (next_ < order_.size()) {
    const rt::Address* addr = order_[next_++];
    std::unique_ptr<Attempt> a(new (std::nothrow) Attempt);
    if (a == nullptr) return failed();
    a->c = this;
    a->fd = socket(addr->addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (a->fd < 0) continue;
    if (!core_.note_socket(a->fd, true)) {
      ::close(a->fd);
      continue;
    }
    const int one = 1;
    setsockopt(a->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc;
    do {
      rc = ::connect(a->fd, reinterpret_cast<const sockaddr*>(&addr->addr), addr->len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINPROGRESS) {
      close_attempt(*a);
      continue;  // failed at once: the next address now
    }
    a->watch = rt::watch_io(a->fd, EPOLLOUT, a.get());
    try {
      attempts_.push_back(std::move(a));
    } catch (...) {
      close_attempt(*a);
      return failed();
    }
    Attempt& added = *attempts_.back();
    if (added.watch == nullptr) return failed();
    if (rc == 0) return won(added);
    // The next address when this one has not answered in time.
    if (next_ < order_.size()) rt::arm_timer(&next_timer_, rt::now_ns() + kNextAttemptNs);
    return;
  }
  if (attempts_.empty()) failed();  // every address failed
}

void Connector::attempt_io(Attempt& a, std::uint32_t) noexcept {
  if (state_ != State::Connecting) return;
  auto keep = shared_from_this();
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(a.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return won(a);
  close_attempt(a);
  std::erase_if(attempts_, [&a](const auto& p) { return p.get() == &a; });
  next_attempt();  // at once: this one failed
}

void Connector::close_attempt(Attempt& a) noexcept { close_watched(core_, a.watch, a.fd); }

void Connector::won(Attempt& a) noexcept {
  rt::disarm_timer(&next_timer_);
  if (a.watch != nullptr) {
    rt::unwatch_io(a.watch);
    a.watch = nullptr;
  }
  fd_ = std::exchange(a.fd, -1);
  for (const auto& other : attempts_) close_attempt(*other);
  attempts_.clear();
  order_.clear();  // addrs_ stays: a connection that chooses HTTP/1.1 hands it on
  events_ = 0;
  watch_ = rt::watch_io(fd_, EPOLLOUT, this);
  if (watch_ == nullptr) return failed();
  events_ = EPOLLOUT;
  if (!tunnel_) return start_tls();
  state_ = State::Tunnel;
  tunnel_io();
}

void Connector::on_io(std::uint32_t) noexcept {
  auto keep = shared_from_this();
  switch (state_) {
    case State::Tunnel:
      return tunnel_io();
    case State::Handshake:
      return handshake();
    case State::Trust:
      return failed();  // the socket failed or was closed meanwhile
    default:
      return;
  }
}

bool Connector::watch(std::uint32_t events) noexcept {
  return rewatch(watch_, events_, events);
}

void Connector::tunnel_io() noexcept {
  if (!written_) {
    while (sent_ < request_.size()) {
      const ssize_t n = ::send(fd_, request_.data() + sent_, request_.size() - sent_, MSG_NOSIGNAL);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!watch(EPOLLOUT)) failed();
        return;
      }
      return failed();
    }
    written_ = true;
    if (!watch(EPOLLIN)) return failed();
  }
  // The answer is read byte by byte up to its blank line, so nothing of the TLS stream behind it is taken.
  for (;;) {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n == 1) {
      try {
        answer_ += c;
      } catch (...) {
        return failed();
      }
      if (answer_.size() > kMaxTunnelHead) return failed();
      if (answer_.ends_with("\r\n\r\n") || answer_.ends_with("\n\n")) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    return failed();  // closed or reset before a whole answer
  }
  // "HTTP/1.x 2xx": the tunnel is open.
  const std::string_view head(answer_);
  const bool ok = head.size() > 12 && head.starts_with("HTTP/1.") && head[8] == ' ' && head[9] == '2' &&
                  head[10] >= '0' && head[10] <= '9' && head[11] >= '0' && head[11] <= '9';
  std::string().swap(request_);
  std::string().swap(answer_);
  if (!ok) return failed();
  start_tls();
}

void Connector::start_tls() noexcept {
  if (core_.trust.get() != nullptr) return begin_tls();
  // The trusted certificates are being loaded (off this thread): the handshake waits for them, the socket watched
  // only for its failure.
  state_ = State::Trust;
  std::weak_ptr<Connector> self = weak_from_this();
  const bool waits = watch(0) && core_.trust.wait([self] {
    std::shared_ptr<Connector> c = self.lock();
    if (c != nullptr && c->state_ == State::Trust) c->begin_tls();
  });
  if (!waits) failed();
}

void Connector::begin_tls() noexcept {
  SSL_CTX* ctx = tls_context(core_);  // null when the certificates could not be loaded
  ssl_ = ctx == nullptr ? nullptr : SSL_new(ctx);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) return failed();
  // Each of these may fail to allocate: a connection without the name to verify, or without ALPN (the origin
  // would be taken for HTTP/1.1 for good), is not made.
  bool set = false;
  try {
    const std::string host = bare_host(origin_.host);
    if (is_ip_literal(host)) {
      set = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1;
    } else {
      set = SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1 && SSL_set1_host(ssl_, host.c_str()) == 1;
    }
  } catch (...) {
  }
  if (!set || SSL_set_alpn_protos(ssl_, kAlpn, sizeof kAlpn) != 0) {
    ERR_clear_error();
    return failed();
  }
  // The sessions this connection receives are kept under its origin and route; the one kept there is offered.
  const int index = key_index();
  auto* key = index < 0 ? nullptr : new (std::nothrow) std::string;
  if (key != nullptr) {
    try {
      *key = session_key_;
    } catch (...) {
      key->clear();
    }
    if (key->empty() || SSL_set_ex_data(ssl_, index, key) != 1) {
      delete key;
    } else if (SSL_SESSION* s = core_.sessions.find(session_key_)) {
      SSL_set_session(ssl_, s);
    }
  }
  SSL_set_connect_state(ssl_);
  state_ = State::Handshake;
  handshake();
}

void Connector::handshake() noexcept {
  ERR_clear_error();
  const int rc = SSL_do_handshake(ssl_);
  if (rc != 1) {
    switch (SSL_get_error(ssl_, rc)) {
      case SSL_ERROR_WANT_READ:
        if (!watch(EPOLLIN)) failed();
        return;
      case SSL_ERROR_WANT_WRITE:
        if (!watch(EPOLLOUT)) failed();
        return;
      default:
        ERR_clear_error();
        renew_tls_context(core_);
        return failed();
    }
  }
  // From now on a read takes whatever the socket holds, not a record's header and then its body: one system call
  // for the frames that came together. Not during the handshake: nothing is held back from the socket's readiness
  // when the connection is handed over.
  SSL_set_read_ahead(ssl_, 1);
  const unsigned char* proto = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(ssl_, &proto, &len);
  Dialled d;
  d.h2 = len == 2 && proto[0] == 'h' && proto[1] == '2';
  rt::unwatch_io(watch_);
  watch_ = nullptr;
  d.fd = std::exchange(fd_, -1);
  d.ssl = std::exchange(ssl_, nullptr);
  if (looked_up_) {
    d.name = std::move(host_);
    d.port = port_;
    d.found = std::move(addrs_);
  }
  state_ = State::Done;
  auto keep = shared_from_this();
  owner_.dialled(std::move(d));  // moved: a copy would allocate
}

}  // namespace trv::http
