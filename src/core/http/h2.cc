// src/core/http/h2.cc — HTTP/2 connections of our own (dialled by dial.cc): the entry points, each origin's
// connections, and the session of each connection: its set-up once dialled, its I/O, its end.
#include "h2.h"

#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "core/ascii.h"
#include "address_handover.h"
#include "h2_conn.h"
#include "userinfo.h"

namespace trv::http {
namespace {

constexpr std::int32_t kStreamWindow = 256 << 10;  // receive window of each stream
constexpr std::int32_t kConnWindow = 64 << 20;     // of the connection: never the limit, the streams' are
constexpr int kWriteChunk = 16 << 10;              // one TLS record
constexpr std::size_t kReadChunk = 64 << 10;
constexpr std::size_t kReadSlice = 256 << 10;  // read in one turn of the reactor, then timers and other sockets
constexpr std::size_t kMaxHeaderBlock = 64 << 20;  // request heads are checked before they get here

struct CurlUrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};

/// The request target (path and query, an empty query kept) and authority (host and port) of an absolute URL.
struct Target {
  std::string authority;
  std::string path;
  std::string authorization;  // from a user and password in the URL
};

std::optional<Target> target_of(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return std::nullopt;
  Target t;
  t.authority = url_part(u.get(), CURLUPART_HOST);
  const std::string port = url_part(u.get(), CURLUPART_PORT);
  if (!port.empty()) t.authority += ":" + port;
  const std::string_view whole = std::string_view(url).substr(0, url.find('#'));
  const std::size_t scheme_end = whole.find("://");
  const std::size_t path_start = scheme_end == std::string_view::npos ? scheme_end : whole.find('/', scheme_end + 3);
  t.path = path_start == std::string_view::npos ? std::string("/") : std::string(whole.substr(path_start));
  const std::optional<Credentials> creds = url_credentials(url, UserinfoHop::Origin);
  if (!creds) return std::nullopt;
  t.authorization = basic_authorization(*creds);
  return t;
}

nghttp2_nv header(std::string_view name, std::string_view value) {
  return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                    NGHTTP2_NV_FLAG_NONE};
}

}  // namespace
namespace {

H2Origin* origin_for(ClientCore& core, const Origin& o) noexcept {
  try {
    const auto it = core.h2_origins.find(o);
    if (it != core.h2_origins.end()) return it->second.get();
    auto h = std::make_shared<H2Origin>();
    h->origin = o;
    core.h2_origins.emplace(o, h);
    h->budget = ResendBudget::take_kept(core, o);
    return h.get();
  } catch (...) {
    return nullptr;
  }
}

/// Drops the state of `o` unless it has a connection again; its resend budget stays while it is not a new
/// origin's.
void forget_if_unused(ClientCore& core, H2Origin& o) noexcept {
  o.check_posted = false;
  if (!o.conns.empty() || !o.parked.empty()) return;
  o.budget.keep(core, o.origin);
  core.h2_origins.erase(o.origin);  // the table's reference: `o` goes with its caller's
}

/// A connection or a waiting request of `o` left it: once the reactor is done with what runs now, the state of `o` is
/// dropped if no connection and no waiting request is left.
void left_origin(ClientCore& core, H2Origin& o) noexcept {
  if (!o.conns.empty() || !o.parked.empty() || o.check_posted) return;
  try {
    // Alive only while `core` lists it: its client is then alive too.
    std::weak_ptr<H2Origin> weak = o.weak_from_this();
    o.check_posted = rt::post_reactor([&core, weak] {
      if (std::shared_ptr<H2Origin> h = weak.lock()) forget_if_unused(core, *h);
    });
  } catch (...) {
  }
}

/// Whether `t`, taken from its origin's parked hops, still waits there: not detached or ended since. It waits there
/// no longer.
bool was_parked(Transfer& t) noexcept {
  return std::exchange(t.h2_parked, false) && !t.finished.load(std::memory_order_relaxed);
}

/// The hops parked at `o` wait for the token time gives back (unless the timer runs already).
void wait_for_token(ClientCore& core, H2Origin& o) noexcept {
  if (o.token_timer.armed()) return;
  o.token_timer.core = &core;
  rt::arm_timer(&o.token_timer, o.budget.token_due_ns());
}

}  // namespace

void H2Origin::TokenTimer::fire() noexcept {
  std::shared_ptr<H2Origin> keep = o->shared_from_this();
  o->budget.token_due();
  unpark(*core, *o);
}

// ==== placing requests

bool place(ClientCore& core, H2Origin& o, Transfer& t, Cost cost) noexcept {
  std::shared_ptr<H2Conn> use;  // taking may end it, and so change the list
  for (const auto& c : o.conns) {
    if (!c->usable()) continue;
    if (c->has_room()) {
      use = c;
      break;
    }
    if (!use) use = c;
  }
  if (use) {
    use->take(t);
    return false;
  }
  if (cost != Cost::Free && !o.budget.pay(cost == Cost::Token)) {
    try {
      o.parked.push_back(t.self);
    } catch (...) {
      fail(t, HttpFailure::Kind::Other, Stage::Send);
      return false;
    }
    t.h2_parked = true;
    wait_for_token(core, o);
    return false;
  }
  std::shared_ptr<H2Conn> c;
  try {
    c = std::make_shared<H2Conn>(core, o);
    o.conns.push_back(c);
  } catch (...) {
    fail(t, HttpFailure::Kind::Other, Stage::Send);
    return cost != Cost::Free;
  }
  rt::disarm_timer(&o.token_timer);  // what is parked goes on this connection
  c->take(t);
  // What waited for a connection goes on this one too.
  for (const auto& p : oldest_first(o.parked)) {
    if (was_parked(*p)) c->take(*p);
  }
  if (c->state() == H2Conn::State::Waiting) c->open();
  return cost != Cost::Free;
}

void unpark(ClientCore& core, H2Origin& o) noexcept {
  if (o.parked.empty()) return rt::disarm_timer(&o.token_timer);
  const bool usable = std::any_of(o.conns.begin(), o.conns.end(), [](const auto& c) { return c->usable(); });
  if (!usable && !o.budget.can_pay()) return wait_for_token(core, o);
  for (const auto& p : oldest_first(o.parked)) {
    if (was_parked(*p)) place(core, o, *p, Cost::Token);
  }
}

// ==== entry points

bool h2_takes(const Transfer& t) noexcept {
  const ClientCore& core = t.client->core();
  if (t.origin.scheme != "https" || core.speaks_http1(t.origin)) return false;
  const std::string_view proxy = select_proxy(core.proxy, t.origin.scheme, t.origin.host);
  return proxy.empty() || (proxy.size() > 7 && ascii_iequal(proxy.substr(0, 7), "http://"));
}

void h2_start(Transfer& t) noexcept {
  ClientCore& core = t.client->core();
  core.leave_parent_pools();
  H2Origin* o = origin_for(core, t.origin);
  if (o == nullptr) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  place(core, *o, t, Cost::Free);
}

void h2_detach(Transfer& t) noexcept {
  t.h2_waiting = nullptr;  // its entry is skipped when the connection is ready or has a free stream
  if (std::exchange(t.h2_parked, false)) {
    ClientCore& core = t.client->core();
    const auto it = core.h2_origins.find(t.origin);
    if (it != core.h2_origins.end()) {
      H2Origin& o = *it->second;
      std::erase(o.parked, t.self);
      if (o.parked.empty()) rt::disarm_timer(&o.token_timer);
      left_origin(core, o);
    }
  }
  H2Stream* s = std::exchange(t.h2, nullptr);
  if (s == nullptr) return;
  s->t = nullptr;
  s->conn->drop(*s, Clock::now() >= t.deadline);
}

void h2_resume(Transfer& t) noexcept {
  if (t.h2 == nullptr) {
    // The stream ended while its body waited: what it held is the rest of the body.
    std::string held = std::move(t.held);
    if (take_body(t, held.data(), held.size()) != Take::Taken) {
      return fail(t, HttpFailure::Kind::Other, Stage::Body);
    }
    return complete(t);
  }
  t.h2->conn->resume(t);
}

void h2_close(ClientCore& core) noexcept {
  for (const auto& [key, o] : core.h2_origins) {
    const std::vector<std::shared_ptr<H2Conn>> conns = std::move(o->conns);  // each close() leaves the list
    o->conns.clear();
    for (const auto& c : conns) c->close();
  }
  core.h2_origins.clear();
}

void h2_abandon(ClientCore& core) noexcept {
  for (const auto& [key, o] : core.h2_origins) {
    for (const auto& c : o->conns) c->abandon();
  }
  // Leaked: the parent's reactor, gone here, may still name their timers and sockets.
  new (std::nothrow) OriginMap<std::shared_ptr<H2Origin>>(std::move(core.h2_origins));
  core.h2_origins.clear();
}

// ==== dialling

void H2Conn::open() noexcept {
  const std::int64_t now = rt::now_ns();
  if (origin_.budget.not_before_ns() > now) {
    state_ = State::Waiting;
    dial_timer_.what = &H2Conn::begin_dial;
    if (rt::arm_timer(&dial_timer_, origin_.budget.not_before_ns())) return;
  }
  begin_dial();
}

void H2Conn::begin_dial() noexcept {
  dial_timer_.what = &H2Conn::dial_expired;
  if (dial_deadline_ != Clock::time_point{}) {
    rt::arm_timer(&dial_timer_, rt::now_ns() + std::chrono::nanoseconds(dial_deadline_ - Clock::now()).count());
  }
  state_ = State::Dialling;
  try {
    dial_ = std::make_shared<Connector>(core_, origin_.origin, *this);
  } catch (...) {
    return dial_failed(HttpFailure::Kind::Connect);
  }
  dial_->start();
}

void H2Conn::dialled(Dialled d) noexcept {
  auto keep = shared_from_this();
  rt::disarm_timer(&dial_timer_);
  dial_.reset();
  fd_ = d.fd;
  ssl_ = d.ssl;
  std::vector<std::shared_ptr<Transfer>> waiting = oldest_first(waiting_);
  if (!d.h2) {
    // HTTP/1.1 by ALPN: the origin is served by curl from now on, at the addresses this dial's look-up found.
    try {
      core_.note_http1(origin_.origin);
    } catch (...) {
    }
    hand_over_addresses(core_, origin_.origin, d);
    close();
    for (const auto& t : waiting) {
      if (t->h2_waiting != this || t->finished.load(std::memory_order_relaxed)) continue;
      t->h2_waiting = nullptr;
      start_hop(*t);
    }
    return;
  }
  events_ = 0;
  watch_ = rt::watch_io(fd_, EPOLLIN, this);
  if (watch_ == nullptr) {
    waiting_ = std::move(waiting);
    return dial_failed(HttpFailure::Kind::Connect);
  }
  events_ = EPOLLIN;
  nghttp2_session_callbacks* cb = nullptr;
  nghttp2_option* opt = nullptr;
  if (nghttp2_session_callbacks_new(&cb) != 0 || nghttp2_option_new(&opt) != 0) {
    if (cb != nullptr) nghttp2_session_callbacks_del(cb);
    waiting_ = std::move(waiting);
    return dial_failed(HttpFailure::Kind::Connect);
  }
  nghttp2_session_callbacks_set_send_callback(cb, &H2Conn::on_send);
  nghttp2_session_callbacks_set_before_frame_send_callback(cb, &H2Conn::on_before_send);
  nghttp2_session_callbacks_set_on_frame_not_send_callback(cb, &H2Conn::on_not_send);
  nghttp2_session_callbacks_set_on_header_callback(cb, &H2Conn::on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &H2Conn::on_frame);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &H2Conn::on_data);
  nghttp2_session_callbacks_set_on_stream_close_callback(cb, &H2Conn::on_close);
  nghttp2_option_set_no_auto_window_update(opt, 1);
  // Until its own SETTINGS arrive, a new connection opens no more streams than its origin allowed last.
  nghttp2_option_set_peer_max_concurrent_streams(opt, std::min(origin_.known_limit, kEarlyStreams));
  nghttp2_option_set_max_send_header_block_length(opt, kMaxHeaderBlock);
  const int rc = nghttp2_session_client_new2(&session_, cb, this, opt);
  nghttp2_session_callbacks_del(cb);
  nghttp2_option_del(opt);
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kStreamWindow},
  };
  if (rc != 0 || nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 2) != 0 ||
      nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnWindow) != 0) {
    waiting_ = std::move(waiting);
    return dial_failed(HttpFailure::Kind::Connect);
  }
  state_ = State::Ready;
  forgiven_ns_ = rt::now_ns();
  start_health();
  const bool outer = !in_io_;
  in_io_ = true;
  for (const auto& t : waiting) {
    if (t->h2_waiting != this || t->finished.load(std::memory_order_relaxed)) continue;
    t->h2_waiting = nullptr;
    take(*t);
  }
  if (outer) {
    in_io_ = false;
    pump();
  }
}

void H2Conn::dial_failed(HttpFailure::Kind kind) noexcept {
  auto keep = shared_from_this();
  std::vector<std::shared_ptr<Transfer>> waiting = std::move(waiting_);
  waiting_.clear();
  state_ = State::Dead;
  release();
  std::erase(origin_.conns, keep);
  left_origin(core_, origin_);
  for (const auto& t : waiting) {
    if (t->h2_waiting != this || t->finished.load(std::memory_order_relaxed)) continue;
    t->h2_waiting = nullptr;
    fail(*t, kind, Stage::Send);
  }
}

void H2Conn::dial_expired() noexcept {
  if (state_ == State::Ready || state_ == State::Dead) return;
  dial_failed(HttpFailure::Kind::Timeout);
}

void H2Conn::close_socket() noexcept { close_watched(core_, watch_, fd_); }

bool H2Conn::watch(std::uint32_t events) noexcept {
  return rewatch(watch_, events_, events);
}

void H2Conn::on_io(std::uint32_t events) noexcept {
  if (state_ != State::Ready) return;
  auto keep = shared_from_this();
  in_io_ = true;
  bool alive = true;
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) alive = read_slice(kReadSlice);
  if (alive) {
    after_read();
    alive = flush();
    if (!alive) read_all();  // what the server sent before the failure decides first
  }
  in_io_ = false;
  if (!alive) return die();
  send_again();
  pump();
}

// ==== taking transfers

bool H2Conn::has_room() const noexcept {
  return state_ == State::Ready && usable() && nghttp2_session_check_request_allowed(session_) != 0 &&
         streams_.size() <
             nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
}

void H2Conn::take(Transfer& t) noexcept {
  const bool ready = state_ == State::Ready;
  if (ready && has_room() && queued_.empty()) {
    submit(t);
    if (!in_io_) pump();
    return;
  }
  // A ready connection keeps what waits for a free stream on our side, never inside nghttp2: what is not written
  // yet can still go elsewhere.
  try {
    if (ready) {
      queued_.push_back(t.self);
    } else {
      waiting_.push_back(t.self);
    }
  } catch (...) {
    return fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  t.h2_waiting = this;
  if (ready) {
    if (!in_io_) pump();
    return;
  }
  if (t.deadline > dial_deadline_) {
    dial_deadline_ = t.deadline;
    if (state_ != State::Waiting) {
      rt::arm_timer(&dial_timer_, rt::now_ns() + std::chrono::nanoseconds(dial_deadline_ - Clock::now()).count());
    }
  }
}

void H2Conn::submit(Transfer& t) noexcept {
  if (Clock::now() >= t.deadline) return fail(t, HttpFailure::Kind::Timeout, Stage::Send);  // nothing goes out late
  rt::disarm_timer(&idle_timer_);
  // Everything the stream needs is made before nghttp2 knows of it: a failed allocation fails this request only.
  const std::int32_t next = nghttp2_session_get_next_stream_id(session_) <= INT32_MAX
                                ? static_cast<std::int32_t>(nghttp2_session_get_next_stream_id(session_))
                                : -1;
  std::optional<Target> target;
  std::string length;
  H2Stream* s = nullptr;
  try {
    target = target_of(t.url);
    length = std::to_string(t.body ? t.body->size() : 0);
    if (target && next > 0) {
      const auto [it, added] = streams_.emplace(next, std::make_unique<H2Stream>());
      if (added) s = it->second.get();
    }
  } catch (...) {
    target.reset();
  }
  if (!target || (next > 0 && s == nullptr)) {
    if (s != nullptr) streams_.erase(next);
    return fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  const bool has_body = t.body.has_value();
  const bool with_body =
      has_body || t.method == Method::Post || t.method == Method::Put || t.method == Method::Patch;
  const std::size_t body_size = has_body ? t.body->size() : 0;
  nghttp2_nv nva[9];
  std::size_t n = 0;
  nva[n++] = header(":method", method_name(t.method));
  nva[n++] = header(":scheme", "https");
  nva[n++] = header(":authority", target->authority);
  nva[n++] = header(":path", target->path);
  nva[n++] = header("accept", "application/json");
  nva[n++] = header("content-type", "application/json");
  if (t.send_key) nva[n++] = header("x-api-key", core_.api_key);
  if (with_body) nva[n++] = header("content-length", length);
  if (!target->authorization.empty()) nva[n++] = header("authorization", target->authorization);
  nghttp2_data_provider body{};
  body.source.ptr = s;
  body.read_callback = &H2Conn::read_body;
  const std::int32_t id = s == nullptr ? NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE
                                       : nghttp2_submit_request(session_, nullptr, nva, n,
                                                                body_size > 0 ? &body : nullptr, s);
  if (id < 0) {
    if (s != nullptr) streams_.erase(next);
    if (id == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE) {
      draining_ = true;
      return h2_start(t);  // on a new connection
    }
    return fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  if (id != next) {  // not expected: the entry moves to its id without allocating
    auto node = streams_.extract(next);
    node.key() = id;
    streams_.insert(std::move(node));
  }
  s->conn = this;
  s->id = id;
  s->t = &t;
  s->reads_at = reads_;
  if (streams_.size() == 1) waiting_since_ns_ = rt::now_ns();
  t.h2 = s;
}

void H2Conn::drop(H2Stream& s, bool expired) noexcept {
  if (state_ != State::Ready) return;
  if (expired && reads_ == s.reads_at) submit_ping();  // the peer may be gone: no new stream until it answers
  else if (s.ended) return;
  if (!s.ended) reset(s);
  if (!in_io_) pump();
}

void H2Conn::reset(H2Stream& s) noexcept {
  // A stream not opened yet is dropped before it goes out.
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_CANCEL);
  s.ended = true;  // nothing more is expected of it
}

void H2Conn::resume(Transfer& t) noexcept {
  if (state_ != State::Ready || t.h2 == nullptr) return;
  const auto it = streams_.find(t.h2->id);
  if (it == streams_.end() || it->second.get() != t.h2) return;
  H2Stream& s = *it->second;
  s.paused = false;
  std::string held = std::move(t.held);
  t.held.clear();
  const bool outer = !in_io_;
  in_io_ = true;
  // Offered at most what the body was let through for at a time: what it cannot take yet waits again.
  std::size_t off = 0;
  Take took = Take::Taken;
  while (off < held.size() && took == Take::Taken) {
    const std::size_t n = t.grant != 0 ? std::min(held.size() - off, t.grant) : held.size() - off;
    took = take_body(t, held.data() + off, n);
    if (took != Take::Taken) break;
    nghttp2_session_consume_stream(session_, s.id, n);
    off += n;
  }
  switch (took) {
    case Take::Taken:
      if (s.ended) complete_stream(s);
      break;
    case Take::Wait:
      s.paused = true;
      held.erase(0, off);
      t.held = std::move(held);
      break;
    case Take::Fail:
      unlink(s);
      reset(s);
      fail(t, HttpFailure::Kind::Other, Stage::Body);
      break;
  }
  if (outer) {
    in_io_ = false;
    pump();
  }
}

// ==== the session's I/O

void H2Conn::fill() noexcept {
  while (!queued_.empty() && has_room()) {
    const std::shared_ptr<Transfer> t = std::move(queued_.front());
    queued_.pop_front();
    if (t->h2_waiting != this || t->finished.load(std::memory_order_relaxed)) continue;
    t->h2_waiting = nullptr;
    submit(*t);
  }
}

void H2Conn::pump() noexcept {
  if (state_ != State::Ready) return;
  auto keep = shared_from_this();
  in_io_ = true;
  bool alive = true;
  do {
    fill();
    alive = flush();  // streams reset in it may leave room for more
  } while (alive && !queued_.empty() && has_room());
  if (!alive) read_all();  // what the server sent before the failure decides first
  in_io_ = false;
  if (!alive) return die();
  send_again();
  if (state_ != State::Ready) return;
  went_quiet();
  if (state_ != State::Ready) return;
  const bool want_write = out_off_ < out_.size();
  if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_) && !want_write) {
    return die();  // a GOAWAY exchanged and every stream done
  }
  if (!watch(EPOLLIN | (want_write ? EPOLLOUT : 0u))) die();
}

bool H2Conn::read_slice(std::size_t budget) noexcept {
  if (session_ == nullptr) return false;
  asks_read_ = asks_;  // answers to what this read asks go out with its other answers
  std::uint8_t buf[kReadChunk];
  const std::uint64_t reads = reads_;
  std::size_t taken = 0;
  for (;;) {
    if (taken >= budget) {
      // The socket's own bytes wake the reactor again (its watch is level-triggered); what TLS holds does not.
      if (SSL_has_pending(ssl_) == 1) rt::arm_timer(&read_timer_, rt::now_ns());
      return true;
    }
    ERR_clear_error();
    const int n = SSL_read(ssl_, buf, sizeof buf);
    if (n > 0) {
      if (reads_ == reads) {
        ++reads_;
        last_read_ns_ = rt::now_ns();
      }
      taken += static_cast<std::size_t>(n);
      scan_frames(buf, static_cast<std::size_t>(n));
      const ssize_t rc = nghttp2_session_mem_recv(session_, buf, static_cast<std::size_t>(n));
      if (state_ != State::Ready) return false;
      if (rc == NGHTTP2_ERR_FLOODED || flooded()) {
        calm_down();
        return false;
      }
      if (rc < 0) return false;
      continue;
    }
    const int err = SSL_get_error(ssl_, n);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return true;
    ERR_clear_error();
    return false;  // end of stream, reset, or a TLS failure
  }
}

bool H2Conn::read_all() noexcept {
  // The connection is ending: what is here now, however much, but no more than that (a peer may send without end).
  int queued = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
  return read_slice(static_cast<std::size_t>(queued) + kReadChunk);
}

void H2Conn::read_more() noexcept { on_io(EPOLLIN); }

bool H2Conn::flush() noexcept {
  for (;;) {
    if (out_off_ == out_.size()) {
      out_.clear();
      out_off_ = 0;
      sweep_owed();
      if (nghttp2_session_send(session_) != 0) return false;
      if (out_.empty()) return true;
    }
    const int chunk = static_cast<int>(std::min<std::size_t>(out_.size() - out_off_, kWriteChunk));
    attempted_ = std::max<std::uint64_t>(attempted_, produced_ - out_.size() + out_off_ + chunk);
    ERR_clear_error();
    const int n = SSL_write(ssl_, out_.data() + out_off_, chunk);
    if (n > 0) {
      out_off_ += static_cast<std::size_t>(n);
      continue;
    }
    const int err = SSL_get_error(ssl_, n);
    if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) return true;
    ERR_clear_error();
    return false;
  }
}

void H2Conn::after_read() noexcept {
  std::vector<std::int32_t> ids = std::move(redirects_);
  redirects_.clear();
  for (const std::int32_t id : ids) {
    H2Stream* s = find(id);
    if (s == nullptr || s->t == nullptr) continue;
    // A redirect's body that did not come whole with the head is abandoned.
    Transfer& t = *s->t;
    unlink(*s);
    if (!s->ended) reset(*s);
    complete(t);
  }
}

void H2Conn::went_quiet() noexcept {
  if (state_ != State::Ready || !streams_.empty()) return;
  if (draining_ || core_.forbid_reuse) {
    nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
    in_io_ = true;
    flush();
    in_io_ = false;
    return die();
  }
  if (!idle_timer_.armed()) rt::arm_timer(&idle_timer_, rt::now_ns() + rt::idle_close_ns());
}

void H2Conn::idle_expired() noexcept {
  auto keep = shared_from_this();
  if (state_ == State::Ready && streams_.empty()) {
    draining_ = true;
    went_quiet();
  }
}

void H2Conn::die() noexcept {
  if (state_ == State::Dead) return;
  auto keep = shared_from_this();
  state_ = State::Dead;
  judge_left();
  // Taken whole (a move allocates nothing), then the lowest id first.
  std::unordered_map<std::int32_t, std::unique_ptr<H2Stream>> left = std::move(streams_);
  streams_.clear();
  shed();
  release();
  std::erase(origin_.conns, keep);
  left_origin(core_, origin_);
  while (!left.empty()) {
    const auto lowest =
        std::min_element(left.begin(), left.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::unique_ptr<H2Stream> s = std::move(lowest->second);
    left.erase(lowest);
    if (s->t == nullptr) continue;
    Transfer& t = *s->t;
    t.h2 = nullptr;
    s->t = nullptr;
    if (s->headers_at == kNotProduced || attempted_ <= s->headers_at) {
      unsent(t);  // no byte of it was written
    } else if (goaway_ && s->id > goaway_last_) {
      refused(t, !made_progress());
    } else if (s->ended || answered_whole(t) || t.redirecting) {
      if (s->paused) {
        t.held_whole = true;  // completes once the budget lets it through
      } else {
        note_answer();
        complete(t);
      }
    } else {
      fail(t, HttpFailure::Kind::Other, t.head_done ? Stage::Body : Stage::Send);
    }
  }
  send_again();
}

void H2Conn::close() noexcept {
  auto keep = shared_from_this();
  state_ = State::Dead;
  streams_.clear();
  waiting_.clear();
  queued_.clear();
  moved_.clear();
  here_.clear();
  undecided_.clear();
  release();
  std::erase(origin_.conns, keep);
  left_origin(core_, origin_);
}

void H2Conn::release() noexcept {
  if (abandoned_) return;
  rt::disarm_timer(&idle_timer_);
  rt::disarm_timer(&dial_timer_);
  rt::disarm_timer(&health_timer_);
  rt::disarm_timer(&read_timer_);
  if (session_ != nullptr) {
    nghttp2_session_del(session_);
    session_ = nullptr;
  }
  if (ssl_ != nullptr) {
    // Freed without a close_notify sent, OpenSSL would mark its session bad; an ending without one leaves a session
    // resumable (TLS 1.1 on), and a fatal alert has marked it already.
    SSL_set_shutdown(ssl_, SSL_get_shutdown(ssl_) | SSL_SENT_SHUTDOWN);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  close_socket();
  dial_.reset();
}


}  // namespace trv::http
