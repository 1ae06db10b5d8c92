// src/core/http/client.cc — Client (settings + reactor-side pools) and Transfer: one request's life across its hops
// (start, the transport of each hop, redirects, finish or failure, delivery) and the head handling both transports
// share. HTTP/1.x goes through curl (curl_transport.cc), HTTP/2 on connections of our own (h2.cc); large bodies
// share their SDK object's receive budget (receive_budget.cc).
#include "client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <utility>

#include "core/ascii.h"
#include "curl_transport.h"
#include "h2.h"
#include "transfer.h"
#include "userinfo.h"

namespace trv::http {
namespace {

constexpr std::int64_t kMaxTimeoutMs = 1'000'000'000'000;  // about 31 years: in effect no limit
// Response space reserved by the caller's thread, which also frees the response: a small body then never
// makes one thread free into the other's heap (which contends for its lock).
constexpr std::size_t kCallerReserve = 512;

/// `lines` as a curl header list; null on allocation failure.
SlistPtr make_slist(std::initializer_list<const char*> lines) {
  curl_slist* l = nullptr;
  for (const char* line : lines) {
    curl_slist* n = curl_slist_append(l, line);
    if (n == nullptr) {
      curl_slist_free_all(l);
      return nullptr;
    }
    l = n;
  }
  return SlistPtr(l);
}

std::string env_or_empty(const char* name) {
  std::optional<std::string> v = process_env(name);
  return v ? std::move(*v) : std::string();
}

}  // namespace

// ==== client state

Client::~Client() {
  ClientCore* core = core_;
  if (core->leave_parent_pools()) {  // a forked child: nothing of the core is in any reactor's hands
    core->shutdown(false);
    return;
  }
  if (!rt::reactor_ready()) {
    delete core;  // no curl handle was ever made
    return;
  }
  // Failing to post (out of memory) leaks the core: freeing its handles here is not allowed.
  rt::post_reactor([core] { core->shutdown(); });
}

namespace {

/// Runs the sink of `t` on a worker. `t` must hold its outcome.
rt::Task delivery(std::shared_ptr<Transfer> t) {
  return [t = std::move(t)] {
    std::unique_ptr<Sink> sink = std::move(t->sink);
    Outcome o = std::move(*t->outcome);
    t->outcome.reset();
    sink->done(std::move(o));
  };
}

}  // namespace

// ==== a request's life: its end, its heads, its hops

void finish(Transfer& t, Outcome o) noexcept {
  if (t.finished.exchange(true, std::memory_order_acq_rel)) return;
  rt::disarm_timer(&t.expiry);
  t.name_wait.cancel();  // a look-up still running is left to end on its own
  if (t.easy != nullptr) curl_detach(t);  // nothing of an ended call goes on
  if (t.h2 != nullptr || t.h2_waiting != nullptr || t.h2_parked) h2_detach(t);
  t.end_stream(o.has_value());
  t.claim.reset();  // a failure's; a response carries its own
  t.outcome.emplace(std::move(o));
  // Every outcome goes to a worker: the reactor never judges nor decodes.
  rt::defer_to_worker(delivery(std::move(t.self)));
}

void fail(Transfer& t, HttpFailure::Kind kind, Stage stage) noexcept {
  try {
    finish(t, unexpected(HttpFailure{kind, failure_text(stage, t.url)}));
  } catch (...) {
    finish(t, unexpected(HttpFailure{kind, std::string()}));
  }
}

bool answered_whole(const Transfer& t) noexcept {
  return t.head_done && t.content_length >= 0 && t.body_bytes == t.content_length;
}

// The deadline came: whatever the transport holds of the transfer is dropped (curl's handle leaves its pool, which
// closes a connection in the middle of an exchange).
void Transfer::Expiry::fire() noexcept {
  fail(*t, HttpFailure::Kind::Timeout, t->head_done ? Stage::Body : Stage::Send);
}

namespace {

/// Whether the head `t` just received completes a redirect its hop follows (or fails on, past the limit or to a
/// refused URL): its body is never the answer then. One whose Location could not be resolved for want of memory is
/// taken for one: following it resolves it again, and fails the call if that fails too.
bool head_redirects(const Transfer& t) noexcept {
  if (!t.has_location || !redirect_rule(t.status, t.method)) return false;
  try {
    return resolve_location(t.url, t.location).has_value();
  } catch (...) {
    return true;
  }
}

}  // namespace

void begin_head(Transfer& t, std::uint16_t status) noexcept {
  t.reset_hop();
  t.status = status;
}

bool note_header(Transfer& t, std::string_view name, std::string_view value) noexcept {
  if (ascii_iequal(name, "location")) {
    try {
      t.location.assign(value);
      t.has_location = true;
    } catch (...) {
      return false;
    }
  } else if (ascii_iequal(name, "content-length")) {
    return add_content_length(value, t.content_length);
  }
  return true;
}

HeadEnd end_head(Transfer& t) noexcept {
  t.head_done = true;
  if (head_redirects(t)) {
    t.redirecting = true;
    t.discard = true;
    return HeadEnd::Redirect;
  }
  t.discard = !t.read_body_on_success && is_success(t.status);
  // The answer is complete without its body. A body known to be empty is read, so the connection stays reusable.
  if (t.discard && t.content_length != 0 && t.status != 204) return HeadEnd::EndAtHead;
  return HeadEnd::Body;
}

namespace {

/// Reactor thread. Follows the redirect `t` just received, if it is one; false when the response is final.
bool follow_redirect(Transfer& t) noexcept {
  if (!t.has_location) return false;
  const std::optional<RedirectRule> rule = redirect_rule(t.status, t.method);
  if (!rule) return false;
  std::optional<std::string> next;
  std::optional<Origin> origin;
  try {
    next = resolve_location(t.url, t.location);
    if (!next) return false;  // an unusable Location: the redirect response is the answer
    origin = check_url(*next);
  } catch (...) {
    fail(t, HttpFailure::Kind::Other, Stage::Redirect);
    return true;
  }
  if (t.redirects >= kMaxRedirects || !origin) {
    fail(t, HttpFailure::Kind::Other, Stage::Redirect);
    return true;
  }
  ++t.redirects;
  t.fresh = false;
  t.method = rule->method;
  if (!rule->keep_body) t.body.reset();
  if (!same_origin(*origin, t.first_origin)) t.send_key = false;
  t.url = std::move(*next);
  t.origin = std::move(*origin);
  t.reset_hop();
  start_hop(t);
  return true;
}

/// Whether a hop of `t` through curl may make a TLS connection: to an HTTPS origin, or through an HTTPS proxy.
bool curl_hop_uses_tls(const Transfer& t) noexcept {
  if (t.origin.scheme == "https") return true;
  const auto https = [](std::string_view url) {
    return url.size() > 8 && ascii_iequal(url.substr(0, 8), "https://");
  };
  const ProxySettings& proxy = t.client->core().proxy;
  return https(proxy.http) && https(select_proxy(proxy, t.origin.scheme, t.origin.host));
}

/// Reactor thread. Starts the current hop of `t` through curl once the client's trusted store is loaded, or fails
/// it when the load fails; its deadline runs meanwhile.
void start_curl_hop_once_trusted(Transfer& t) noexcept {
  const std::weak_ptr<Transfer> weak = t.self;
  const bool waits = t.client->core().trust.wait([weak, hop = t.hop] {
    const std::shared_ptr<Transfer> t = weak.lock();
    if (t == nullptr || t->finished.load(std::memory_order_relaxed) || t->hop != hop) return;
    if (t->client->core().trust.get() == nullptr) return fail(*t, HttpFailure::Kind::Connect, Stage::Send);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t->deadline - Clock::now()).count();
    if (left <= 0) return fail(*t, HttpFailure::Kind::Timeout, Stage::Send);
    start_curl_hop(*t, static_cast<long>(left));
  });
  if (!waits) fail(t, HttpFailure::Kind::Connect, Stage::Send);
}

}  // namespace

void start_hop(Transfer& t) noexcept {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.deadline - Clock::now()).count();
  if (left <= 0) return fail(t, HttpFailure::Kind::Timeout, Stage::Send);
  ++t.hop;
  // Refused credentials fail the hop before any connection, whichever transport would carry it; so does a proxy
  // that cannot be used, which is never gone around.
  if (t.client->core().proxy_refused(t.origin)) return fail(t, HttpFailure::Kind::Connect, Stage::Send);
  try {
    if (!url_credentials(t.url, UserinfoHop::Origin)) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  } catch (...) {
    return fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  // The deadline is kept by the transfer's own timer on both transports. curl is given the time left as well, but
  // a transfer curl loses track of (an allocation that failed inside it can drop its timer or its socket) would
  // never end by curl's time alone.
  if (!t.expiry.armed() &&
      !rt::arm_timer(&t.expiry, rt::now_ns() + std::chrono::nanoseconds(t.deadline - Clock::now()).count())) {
    return fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  ClientCore& core = t.client->core();
  if (h2_takes(t)) {
    core.trust.load_soon();  // loaded while the connection is made; its handshake waits for it
    return h2_start(t);
  }
  // curl's TLS connections are given the client's trusted store: a hop that may need one waits for its load.
  if (core.trust.get() == nullptr && curl_hop_uses_tls(t)) return start_curl_hop_once_trusted(t);
  start_curl_hop(t, static_cast<long>(left));
}

void restart_hop(Transfer& t) noexcept {
  t.reset_hop();
  start_hop(t);
}

bool ClientCore::proxy_refused(const Origin& o) const noexcept {
  const bool https = o.scheme == "https";
  if (!(https ? https_proxy_refused : http_proxy_refused)) return false;
  return *select_proxy(proxy, o.scheme, o.host) != '\0';
}

std::size_t OriginHash::operator()(const Origin& o) const noexcept {
  const std::hash<std::string> h;
  std::size_t v = h(o.host);
  v ^= h(o.scheme) + 0x9e3779b97f4a7c15ULL + (v << 6) + (v >> 2);
  v ^= std::hash<std::uint32_t>()(o.port) + 0x9e3779b97f4a7c15ULL + (v << 6) + (v >> 2);
  return v;
}

bool ClientCore::speaks_http1(const Origin& o) const noexcept { return h1_origins.contains(o); }

void ClientCore::note_http1(const Origin& o) noexcept {
  try {
    // Full: forgets one at random (the next use of it probes ALPN again).
    if (h1_origins.size() >= kMaxHttp1Origins) h1_origins.erase(h1_origins.begin());
    h1_origins.insert(o);
  } catch (...) {
  }
}

void complete(Transfer& t) noexcept {
  if (follow_redirect(t)) return;
  if (t.claim) t.claim->arrived_whole();
  finish(t, Response{t.status, std::move(t.response), std::move(t.claim)});
}

// ==== public entry points

Expected<std::shared_ptr<Client>, std::string> make_client(ClientOptions opts) {
  if (!rt::reactor_ready()) return unexpected(std::string("builder error"));
  auto core = std::make_unique<ClientCore>();
  core->timeout_ms = std::clamp<std::int64_t>(opts.timeout_ms, 0, kMaxTimeoutMs);
  if (opts.max_idle_per_host) {
    const std::uint64_t n = *opts.max_idle_per_host;
    if (n == 0) {
      core->forbid_reuse = true;
    } else if (n <= static_cast<std::uint64_t>(INT_MAX)) {
      core->max_idle_per_host = static_cast<long>(n);
    }
  }
  core->proxy = proxy_settings_from_env(&process_env);
  try {
    core->http_proxy_refused =
        !core->proxy.http.empty() && !url_credentials(core->proxy.http, UserinfoHop::Proxy);
    core->https_proxy_refused =
        !core->proxy.https.empty() && !url_credentials(core->proxy.https, UserinfoHop::Proxy);
  } catch (...) {
    return unexpected(std::string("builder error"));
  }
  core->trust.file = env_or_empty("SSL_CERT_FILE");
  core->trust.dir = env_or_empty("SSL_CERT_DIR");
  core->api_key = std::string(trim_field(opts.api_key));  // HTTP/2 field values carry no outer white space

  core->key_fits = opts.api_key.size() <= kMaxHeaderValue;
  // "x-api-key;" sends the header with an empty value; "x-api-key:" with nothing after it would drop it.
  const bool blank_key = trim_field(opts.api_key).empty();
  const std::string key_line = blank_key ? std::string("x-api-key;") : "x-api-key: " + opts.api_key;
  core->headers_with_key = make_slist(
      {"Accept: application/json", "Content-Type: application/json", "Expect:", key_line.c_str()});
  core->headers_without_key =
      make_slist({"Accept: application/json", "Content-Type: application/json", "Expect:"});
  core->proxy_headers = make_slist({"Proxy-Connection:"});
  if (!core->headers_with_key || !core->headers_without_key || !core->proxy_headers) {
    return unexpected(std::string("builder error"));
  }
  auto client = std::make_shared<Client>(core.get());
  core.release();
  return client;
}

TransferRef start(const std::shared_ptr<Client>& c, Request req, std::unique_ptr<Sink> sink) {
  static std::atomic<std::uint64_t> calls{0};
  auto t = std::make_shared<Transfer>();
  t->seq = calls.fetch_add(1, std::memory_order_relaxed);
  t->client = c;
  t->sink = std::move(sink);
  t->body = std::move(req.body);
  t->url = std::move(req.url);
  t->method = req.method;
  t->read_body_on_success = req.read_body_on_success;
  t->offer_arriving_body = req.offer_arriving_body;
  t->response.reserve(kCallerReserve);
  const std::int64_t timeout_ms = c->core().timeout_ms;
  t->deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);

  std::optional<Origin> origin = req.origin ? std::move(req.origin) : check_url(t->url);
  std::optional<HttpFailure> early;
  // A request whose API key header could not go whole is refused before any transport is chosen.
  if (!origin || !c->core().key_fits) {
    early = HttpFailure{HttpFailure::Kind::Other, failure_text(Stage::Builder, t->url)};
  } else if (timeout_ms == 0) {
    early = HttpFailure{HttpFailure::Kind::Timeout, failure_text(Stage::Send, t->url)};
  } else {
    t->first_origin = *origin;
    t->origin = std::move(*origin);
    const bool posted = rt::post_reactor([t] {
      if (t->finished.load(std::memory_order_relaxed)) return;
      t->self = t;
      start_hop(*t);
    });
    if (posted) return t;
    early = HttpFailure{HttpFailure::Kind::Other, failure_text(Stage::Send, t->url)};
  }
  t->finished.store(true, std::memory_order_release);
  t->outcome.emplace(unexpected(std::move(*early)));
  rt::post_worker(delivery(t));
  return t;
}

void cancel(const TransferRef& t) noexcept {
  if (!t || t->finished.load(std::memory_order_acquire)) return;
  rt::post_reactor([t] {
    if (t->finished.load(std::memory_order_relaxed)) return;
    if (t->easy != nullptr) curl_detach(*t);
    finish(*t, unexpected(HttpFailure{HttpFailure::Kind::Other, "cancelled"}));
  });
}

}  // namespace trv::http
