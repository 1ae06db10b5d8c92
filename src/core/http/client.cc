// src/core/http/client.cc — Client (settings + reactor-side pools) and Transfer (one request, all its hops); the
// curl transport (HTTP/1.x) and what both transports share. HTTP/2 runs on connections of our own (h2.cc).
#include "client.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "h2.h"
#include "transfer.h"
#include "userinfo.h"

namespace trv::http {
namespace {

constexpr std::int64_t kMaxTimeoutMs = 1'000'000'000'000;  // about 31 years: in effect no limit
constexpr long kMaxAgeConnSecs = 90;                       // idle connections are closed after this
constexpr std::size_t kMaxFreeEasy = 256;  // easy handles kept for reuse per client (a burst returns many at once)
constexpr std::size_t kMaxReserve = std::size_t{64} << 20;  // Content-Length trusted up to this for reserve
constexpr std::size_t kClaimBudget = 8 << 20;  // bytes held by large bodies past which those holding more wait
// Response space reserved by the caller's thread, which also frees the response: a small body then never
// makes one thread free into the other's heap (which contends for its lock).
constexpr std::size_t kCallerReserve = 512;
// What closing a pool or dropping a handle gives back, roughly, toward the allocator's hand-back (rt::note_freed):
// a multi handle with its tables, a connection with curl's receive buffer, an easy handle with its buffers.
constexpr std::size_t kPoolBytes = 8 << 10;
constexpr std::size_t kConnBytes = 72 << 10;
constexpr std::size_t kEasyBytes = 24 << 10;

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

std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

/// The port of an IPv4 or IPv6 address; 0 for any other.
std::uint16_t port_of(const sockaddr_storage& a) noexcept {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

/// The bytes `fd` has sent to its peer, retransmissions included (the kernel's count); nullopt when not known.
std::optional<std::uint64_t> bytes_sent(int fd) noexcept {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_bytes_sent) + sizeof info.tcpi_bytes_sent) {
    return std::nullopt;
  }
  return info.tcpi_bytes_sent;
}

/// Whether the Connection field value `list` names the "close" option.
bool says_close(std::string_view list) noexcept {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (ascii_iequal(trim(list.substr(0, comma)), "close")) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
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

// ==== receive budget
//
// A large body holds budget for the bytes of it that arrived, and for the storage set aside for the rest of it: at
// its first byte when the budget has room for it, else once it has passed its first window (the bytes never move
// after that, so a 2xx body is read arriving). It holds them until its result is handed to the caller's event loop
// (or dropped): a loop that falls behind slows the bodies arriving instead of queueing up results, each of which
// it would then run in one go. A declared length alone holds nothing. A body takes bytes freely while it holds at
// most one transport window (body_window), beyond that while everything held stays within kClaimBudget, or while
// it is let through. Otherwise it is paused (curl stops reading its connection; an HTTP/2 stream is not consumed, so
// its window closes) and queued. So the bodies paused when the budget is full are those holding more than a
// window, never those holding little.
//
// rebalance() lets paused bodies go on, the smallest holders first, while the total and what they will next hold
// (their storage, or one window) stay below the budget; each may take one window past it (the bytes it has in hand
// at least) and set its storage aside. Past the budget with no body waiting to be decoded, bytes come back only
// when a body arriving completes or a loop takes a result, which a silent server or a loop that does not run may
// never do: one paused body is let through, the one with the least left to receive (no declared length: last), so
// neither a huge declared length nor a slow body is the one the others wait for. A turn lasts until that body
// pauses again or ends, kTurnNs at most; after that the next paused body is let through as well. Only a paused body
// is let through, and it was paused because bytes came, so a body whose server went silent holds nobody up beyond
// one turn.
//
// No deadlock: a body stays paused only while the total is past the budget and either a body waits to be decoded
// (workers decode it without any network), or a turn runs (it ends within kTurnNs at most); each ends with a
// rebalance. Results waiting for their loop never stop a turn. Every rebalance past the budget with neither lets
// one more body through, the least left first, so every paused body of a known length is let through in turn until
// it completes; one that is not ends at its own time-out, which pausing does not stop.

namespace {

/// How long a body let through past the budget has for its window before the next one is let through too.
constexpr std::int64_t kTurnNs = 50'000'000;

struct TurnTimer final : rt::Timer {
  void fire() noexcept override;
};

/// A paused body; `hop` tells a stale entry (the transfer moved on to another hop) from a live one.
struct PausedBody {
  std::shared_ptr<Transfer> t;
  unsigned hop = 0;
};

/// Reactor thread only.
struct ClaimGate {
  std::size_t held = 0;       // bytes of large bodies that arrived and whose results are not handed over yet
  std::size_t to_decode = 0;  // large bodies arrived whole and not yet decoded
  std::vector<PausedBody> paused;
  std::shared_ptr<Transfer> turn;  // the body last let through past the budget
  bool turn_over = false;          // its time ran out: the next may go too
  bool posted = false;             // a rebalance is queued on the reactor
  TurnTimer timer;
};

/// The gate of this process: a forked child starts with nothing held and no paused body.
ClaimGate& gate() {
  static ClaimGate* g = nullptr;
  static std::uint32_t generation = 0;
  if (g == nullptr || generation != rt::process_generation()) {
    g = new ClaimGate();  // a parent's gate is left as it is: its timer may be in the parent's reactor
    generation = rt::process_generation();
  }
  return *g;
}

/// Whether the paused entry `p` still waits: its transfer runs the same hop, paused, on a connection.
bool still_paused(const PausedBody& p) noexcept {
  const Transfer& t = *p.t;
  const bool attached = t.easy != nullptr || t.h2 != nullptr || t.held_whole;
  return t.claim_waits && t.hop == p.hop && t.claim && attached && !t.finished.load(std::memory_order_relaxed);
}

/// Bytes `t` still has to receive; unknown lengths come last.
std::uint64_t left_to_receive(const Transfer& t) noexcept {
  if (t.content_length < 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(t.content_length - std::min(t.body_bytes, t.content_length));
}

/// The bytes a large body of `t` may always hold: an HTTP/2 stream's receive window; over HTTP/1.1, where what is not
/// taken waits in the socket, a few of curl's reads.
std::size_t body_window(const Transfer& t) noexcept { return t.easy != nullptr ? kHttp1Window : kBodyWindow; }

/// What the paused body `t` holds more once it goes on: storage for the rest of it when it has none yet, else at
/// most one window.
std::size_t next_holding(const Transfer& t) noexcept {
  const std::size_t whole = std::min(static_cast<std::size_t>(std::max<std::int64_t>(t.content_length, 0)),
                                     kMaxReserve);
  const std::size_t held = t.claim->bytes();
  return whole > held ? whole - held : body_window(t);
}

/// Resumes the paused body `t`, which may take one window past the budget; its transport may hand over the bytes it
/// holds at once.
void let_through(Transfer& t) noexcept {
  t.claim_waits = false;
  t.grant = body_window(t);
  if (t.easy != nullptr) {
    curl_easy_pause(t.easy, CURLPAUSE_CONT);
  } else {
    h2_resume(t);
  }
}

/// Whether the body let through past the budget still has its turn.
bool turn_runs(const ClaimGate& g) noexcept {
  if (!g.turn || g.turn_over) return false;
  const Transfer& t = *g.turn;
  return !t.finished.load(std::memory_order_relaxed) && !t.claim_waits && t.claim;
}

/// Reactor thread. Lets paused bodies go on as the budget allows (see above).
void rebalance() noexcept {
  ClaimGate& g = gate();
  g.posted = false;
  // Taken out of the gate: a body let through may pause again at once.
  std::vector<PausedBody> queue = std::move(g.paused);
  g.paused.clear();
  std::erase_if(queue, [](const PausedBody& p) { return !still_paused(p); });
  std::stable_sort(queue.begin(), queue.end(), [](const PausedBody& a, const PausedBody& b) {
    return a.t->claim->bytes() < b.t->claim->bytes();
  });
  // Each body let through counts for what it will next hold: the storage for the rest of it, or one window.
  std::size_t next = 0;
  for (std::size_t committed = g.held; next < queue.size() && committed < kClaimBudget; ++next) {
    if (!still_paused(queue[next])) continue;
    committed += next_holding(*queue[next].t);
    let_through(*queue[next].t);
  }
  // One let through that paused again at once is queued in the gate already.
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(next));
  if (!queue.empty() && g.held >= kClaimBudget && g.to_decode == 0 && !turn_runs(g)) {
    const auto first = std::min_element(queue.begin(), queue.end(), [](const PausedBody& a, const PausedBody& b) {
      return left_to_receive(*a.t) < left_to_receive(*b.t);
    });
    std::shared_ptr<Transfer> t = first->t;
    queue.erase(first);
    g.turn = t;
    g.turn_over = false;
    rt::arm_timer(&g.timer, rt::now_ns() + kTurnNs);  // when it cannot be armed the turn ends with its window
    let_through(*t);
  }
  try {
    g.paused.insert(g.paused.end(), queue.begin(), queue.end());
  } catch (...) {
    for (const PausedBody& p : queue) {  // out of memory to keep them queued: they go on
      if (still_paused(p)) let_through(*p.t);
    }
  }
}

void TurnTimer::fire() noexcept {
  ClaimGate& g = gate();
  if (&g.timer != this) return;  // a parent process's gate
  g.turn_over = true;
  rebalance();
}

/// Reactor thread. Queues a rebalance unless one is queued; false when it cannot be.
bool post_rebalance() noexcept {
  ClaimGate& g = gate();
  if (g.posted) return true;
  const std::uint32_t generation = rt::process_generation();
  g.posted = rt::post_reactor([generation] {
    if (generation == rt::process_generation()) rebalance();
  });
  return g.posted;
}

/// Reactor thread, in a transport's receive path. Whether the large body of `t` may take `n` more bytes now, which
/// add `need` to what it holds (storage set aside for the rest of it included); when not, it is paused and queued
/// (true when it cannot be: it takes them).
bool may_take(Transfer& t, std::size_t n, std::size_t need) noexcept {
  if (t.claim_waits) return false;
  ClaimGate& g = gate();
  if (need == 0 || t.claim->bytes() + need <= body_window(t) || g.held + need <= kClaimBudget) return true;
  if (t.grant != 0) {
    t.grant -= std::min(t.grant, n);
    return true;
  }
  try {
    g.paused.push_back(PausedBody{t.self, t.hop});
  } catch (...) {
    return true;
  }
  if (!post_rebalance()) {
    g.paused.pop_back();
    return true;
  }
  t.claim_waits = true;
  return false;
}

void post_release(std::size_t bytes, bool whole, std::uint32_t generation) noexcept {
  rt::post_reactor([bytes, whole, generation] {
    if (generation != rt::process_generation()) return;  // bytes of the parent process
    ClaimGate& g = gate();
    g.held -= bytes;
    if (whole) --g.to_decode;
    if (!g.paused.empty()) rebalance();
  });
}

}  // namespace

BodyClaim::BodyClaim(std::size_t bytes) noexcept : bytes_(bytes), generation_(rt::process_generation()) {
  gate().held += bytes;
}

BodyClaim::~BodyClaim() { post_release(bytes_, whole_, generation_); }

void BodyClaim::decoded() noexcept {
  if (std::exchange(whole_, false)) post_release(0, true, generation_);
}

void BodyClaim::add(std::size_t n) noexcept {
  bytes_ += n;
  gate().held += n;
}

void BodyClaim::arrived_whole() noexcept {
  if (std::exchange(whole_, true)) return;
  ++gate().to_decode;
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

namespace {
void detach(Transfer& t) noexcept;
}  // namespace

void finish(Transfer& t, Outcome o) noexcept {
  if (t.finished.exchange(true, std::memory_order_acq_rel)) return;
  rt::disarm_timer(&t.expiry);
  if (t.easy != nullptr) detach(t);  // nothing of an ended call goes on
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

Take take_body(Transfer& t, const char* data, std::size_t n) noexcept {
  if (t.discard) {
    t.body_bytes += static_cast<std::int64_t>(n);
    return Take::Taken;
  }
  const std::size_t window = body_window(t);
  if (!t.claim) {
    const bool large = t.content_length >= kLargeBody ||
                       (t.content_length < 0 && t.response.size() + n > window);
    if (large) {
      try {
        t.claim = std::make_shared<BodyClaim>(t.response.size());
      } catch (...) {
        // out of memory for the claim: the body is read outside the budget
      }
    }
  }
  // Storage for the whole body is reserved with the first bytes when it fits in one window or in the budget, else
  // once the body passes its window: a body paused within its window holds that much at most, and is not read
  // arriving yet. Storage set aside for the rest of a body is held like the bytes that fill it.
  const std::size_t size = t.response.size();
  const std::size_t whole = std::min(static_cast<std::size_t>(std::max<std::int64_t>(t.content_length, 0)),
                                     kMaxReserve);
  const bool reserve_whole =
      whole != 0 && (size == 0 ? whole <= window || n > window || gate().held + whole <= kClaimBudget
                               : whole > window && t.response.capacity() < whole && size + n > window);
  std::size_t need = 0;
  if (t.claim) {
    const std::size_t after = std::max(size + n, reserve_whole ? whole : std::size_t{0});
    need = after > t.claim->bytes() ? after - t.claim->bytes() : 0;
    if (!may_take(t, n, need)) return Take::Wait;
  }
  try {
    if (size == 0 && whole != 0 && !reserve_whole) t.response.reserve(window);
    if (reserve_whole) {
      t.response.reserve(whole);
      if (t.offer_arriving_body && t.content_length >= kLargeBody &&
          static_cast<std::uint64_t>(t.content_length) <= kMaxReserve && is_success(t.status)) {
        t.stream = std::make_shared<BodyStream>(t.response.data(), static_cast<std::size_t>(t.content_length));
        t.sink->body_arriving(t.stream);
      }
    }
    if (t.stream && n > t.response.capacity() - t.response.size()) {
      // More than announced: the bytes would move. The reader keeps the old ones; the body goes on unread.
      std::string copy;
      copy.reserve(t.response.size() + n);
      copy.append(t.response);
      t.end_stream(false);
      t.response = std::move(copy);
    }
    t.response.append(data, n);
    if (t.stream) t.stream->arrived(t.response.size());
  } catch (...) {
    return Take::Fail;
  }
  if (t.claim) t.claim->add(need);
  t.body_bytes += static_cast<std::int64_t>(n);
  return Take::Taken;
}

namespace {

/// Whether the head `t` just received completes a redirect its hop follows (or fails on, past the limit or to a
/// refused URL): its body is never the answer then.
bool head_redirects(const Transfer& t) noexcept {
  if (!t.has_location || !redirect_rule(t.status, t.method)) return false;
  try {
    return resolve_location(t.url, t.location).has_value();
  } catch (...) {
    return false;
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

/// Reactor thread. Takes the running hop of `t` off its pool and gives its handle back, unfinished.
void detach(Transfer& t) noexcept {
  t.client->core().settle_sends(t, false);
  curl_multi_remove_handle(rt::multi_handle(t.multi), t.easy);
  t.client->core().give_back(t.easy);
  t.easy = nullptr;
  t.multi = nullptr;
  ClientCore::Pool* pool = std::exchange(t.pool, nullptr);
  --pool->transfers;
  pool->check_empty();
}

/// Reactor thread, in a curl callback. Once curl has taken what the current read brought, ends the current hop of
/// `t` with what it holds, if it still runs: takes it off its pool and completes it.
void end_hop_after_this_read(Transfer& t) noexcept {
  rt::post_reactor([keep = t.self, hop = t.hop] {
    Transfer& t = *keep;
    if (t.finished.load(std::memory_order_relaxed) || t.hop != hop || t.easy == nullptr) return;
    detach(t);
    complete(t);
  });
}

/// Reactor thread, when a response head of `t` arrives. Whether the peer had received the whole request when it
/// answered: the answer acknowledges every byte written, so nothing is left in the socket's send queue. True when
/// the socket is not known.
bool request_received(Transfer& t) noexcept {
  const int fd = t.client->core().socket_between(t.local_port, t.peer_port);
  int queued = 0;  // bytes written and not yet acknowledged by the peer
  return fd < 0 || ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0;
}

/// The response of the current hop has arrived whole: answered_whole(), or a final head whose status has no body.
bool response_whole(const Transfer& t) noexcept {
  return answered_whole(t) || t.chunks_ended || (t.head_done && (t.status == 204 || t.status == 304));
}

// CURLOPT_WRITEFUNCTION
size_t on_write(char* data, size_t, size_t n, void* userp) noexcept {
  auto& t = *static_cast<Transfer*>(userp);
  switch (take_body(t, data, n)) {
    // An answer that came before the whole request body was sent ends the hop once whole (see on_header).
    case Take::Taken: return t.answered_early && response_whole(t) ? 0 : n;
    case Take::Wait: return CURL_WRITEFUNC_PAUSE;
    case Take::Fail: break;
  }
  return 0;  // fails the transfer with CURLE_WRITE_ERROR
}

/// Aborts the transfer of `t` in a malformed response head; its connection is closed, never reused.
size_t reject_head(Transfer& t) noexcept {
  t.bad_head = true;
  return 0;
}

// CURLOPT_HEADERFUNCTION: status line, Location and Content-Length of each response head.
size_t on_header(char* data, size_t, size_t n, void* userp) noexcept {
  auto& t = *static_cast<Transfer*>(userp);
  if (t.head_done) return n;  // trailers
  const std::string_view line(data, n);
  if (t.status == 0) {  // the first line of a head
    const std::optional<StatusLine> s = parse_status_line(line);
    // No request asks for an upgrade, so a 101 answers none.
    if (!s || s->status == 101) return reject_head(t);
    begin_head(t, s->status);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    if (t.status < 200) {
      t.status = 0;  // an interim head ended: the next line starts another head
      return n;
    }
    // A final answer that comes while the request body is still being sent: the server may not read the rest, and
    // a proxy in front of it may close the connection after the answer although the answer keeps it alive. curl
    // stops sending and closes after a redirect or an error itself; any other such hop ends once its answer is
    // whole, aborted here or in on_write (curl then closes the connection) and completed by on_done.
    if (t.body && !t.body->empty()) {
      curl_off_t sent = 0;  // request body bytes handed to the connection so far
      curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      t.answered_early = sent < static_cast<curl_off_t>(t.body->size()) || !request_received(t);
    }
    switch (end_head(t)) {
      case HeadEnd::Redirect:
        // A body that has not arrived whole with this read is abandoned (the connection closed) and the redirect
        // followed; a whole one ends the hop on its own first, keeping the connection.
        if (t.content_length != 0) end_hop_after_this_read(t);
        break;
      case HeadEnd::EndAtHead:
        if (t.answered_early) return 0;
        // The answer is complete without its body, which is dropped. One that arrives whole with this read ends
        // the hop on its own first, keeping the connection; any other is abandoned once curl has taken this read
        // (the connection closed).
        end_hop_after_this_read(t);
        break;
      case HeadEnd::Body:
        if (t.answered_early && response_whole(t)) return 0;
        break;
    }
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string_view name = trim(line.substr(0, colon));
  const std::string_view value = trim(line.substr(colon + 1));
  // "close" anywhere in any Connection line: the connection ends with this exchange (curl reads only the first
  // option). Read by curl when the transfer is done.
  if (ascii_iequal(name, "connection") && says_close(value)) curl_easy_setopt(t.easy, CURLOPT_FORBID_REUSE, 1L);
  return note_header(t, name, value) ? n : reject_head(t);
}

// ==== a TLS send that fails lets the receive side go first
//
// curl reads before it sends, but one TLS send writes several records: a peer that answers and resets while they go
// out fails the send, and curl would close the connection with the answer unread in the socket (over plain TCP the
// reset waits for the write in progress). A filter in front of curl's own BIO turns the first failed write into
// "try again": curl's next pass reads the answer, or fails on the reset it finds. A second failure goes to curl.

int guard_write(BIO* b, const char* data, size_t n, size_t* written) {
  BIO* next = BIO_next(b);
  BIO_clear_retry_flags(b);
  if (BIO_write_ex(next, data, n, written) == 1) return 1;
  BIO_copy_next_retry(b);
  if (BIO_should_retry(b) || BIO_get_data(b) != nullptr) return 0;
  BIO_set_data(b, b);  // failed once: the next failure is curl's
  BIO_set_retry_write(b);
  return 0;
}

long guard_ctrl(BIO* b, int cmd, long num, void* ptr) { return BIO_ctrl(BIO_next(b), cmd, num, ptr); }

int guard_create(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

struct GuardMethod {
  int type = -1;
  BIO_METHOD* method = nullptr;
};

/// Reactor thread. The guard's BIO method, made on first use and again after a failed attempt; its method null
/// while it cannot be made.
const GuardMethod& guard_method() noexcept {
  static GuardMethod g;
  if (g.method != nullptr) return g;
  if (g.type < 0) {
    const int index = BIO_get_new_index();  // the indexes are few: one taken is kept
    if (index < 0) return g;
    g.type = index | BIO_TYPE_FILTER;
  }
  BIO_METHOD* m = BIO_meth_new(g.type, "send guard");
  if (m != nullptr && (BIO_meth_set_write_ex(m, guard_write) != 1 || BIO_meth_set_ctrl(m, guard_ctrl) != 1 ||
                       BIO_meth_set_create(m, guard_create) != 1)) {
    BIO_meth_free(m);
    m = nullptr;
  }
  g.method = m;
  return g;
}

/// Reactor thread, in on_prereq. Puts the guard in front of the writes of the TLS connection `easy` is about to send
/// on, unless it is there; nothing without TLS or when out of memory.
void guard_tls_sends(CURL* easy) noexcept {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return;
  }
  SSL* ssl = static_cast<SSL*>(info->internals);
  const GuardMethod& g = guard_method();
  BIO* below = SSL_get_wbio(ssl);
  if (g.method == nullptr || below == nullptr || BIO_method_type(below) == g.type) return;
  BIO* guard = BIO_new(g.method);
  if (guard == nullptr || BIO_up_ref(below) != 1) {
    BIO_free(guard);
    return;
  }
  BIO_push(guard, below);
  SSL_set0_wbio(ssl, guard);  // gives up the connection's own reference to `below`; the guard holds one
}

// CURLOPT_PREREQFUNCTION: curl is about to send the current hop, the first time or again by itself.
//
// curl sends a request again itself when the reused connection it went out on failed before any response byte.
// A GET, which changes nothing on the server, may go again (a kept-alive connection the server closes just as a
// request goes out on it cannot be told from one closed after reading it); any other request goes again only
// when no byte of it was written.
/// Reactor thread. Whether curl may send the current hop of `t` again itself, after an attempt on a reused
/// connection failed: a GET may; any other request only when no byte of it was written. curl counts only what a
/// send took whole (a TLS record it wrote before the send failed or had to wait is not counted): the kernel's count
/// of the earlier attempt's socket tells.
bool may_go_again(Transfer& t, long& written) noexcept {
  curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &written);
  if (t.attempts == 0 || t.method == Method::Get) return true;
  t.client->core().settle_sends(t);
  return written == t.written_mark && !t.sent;
}

int on_prereq(void* clientp, char*, char*, int peer_port, int local_port) noexcept {
  auto& t = *static_cast<Transfer*>(clientp);
  ClientCore& core = t.client->core();
  long written = 0;  // request bytes curl counts as handed to connections so far, a proxy's CONNECT included
  if (!may_go_again(t, written)) return CURL_PREREQFUNC_ABORT;
  ++t.attempts;
  t.local_port = local_port;
  t.peer_port = peer_port;
  t.written_mark = written;
  curl_easy_getinfo(t.easy, CURLINFO_HEADER_SIZE, &t.head_mark);
  t.sent = false;
  core.watch_sends(t);
  guard_tls_sends(t.easy);
  return CURL_PREREQFUNC_OK;
}

// CURLOPT_OPENSOCKETFUNCTION: a connection's socket, counted by its pool and recorded so that a forked child can
// let go of it. curl's own retry of a request that may not go again (on_prereq would refuse it) opens none.
curl_socket_t on_open_socket(void* clientp, curlsocktype, curl_sockaddr* a) noexcept {
  auto& t = *static_cast<Transfer*>(clientp);
  long written = 0;
  if (!may_go_again(t, written)) {
    t.retry_refused = true;
    return CURL_SOCKET_BAD;
  }
  ClientCore::Pool& pool = *t.pool;
  const int fd = socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (!pool.core.note_socket(fd, true)) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  ++pool.sockets;
  return fd;
}

// ==== an answer left in a plain connection that curl closes
//
// Over plain TCP a reset that arrives between curl's read and its next write fails that write, and curl closes the
// connection with the answer that came before the reset unread (over TLS the guard above lets curl read it). When
// curl closes the connection of a hop that was sending a body and has no answer yet, what the socket still holds is
// taken as the hop's answer, through the same callbacks; only a whole one counts (see on_done).

constexpr std::size_t kLeftAnswerMax = 256 << 10;  // read at most this much of an answer left in a socket

/// Takes one line ending in LF off `in`; nullopt when `in` holds no whole line.
std::optional<std::string_view> take_line(std::string_view& in) noexcept {
  const std::size_t end = in.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = in.substr(0, end + 1);
  in.remove_prefix(end + 1);
  return line;
}

/// Passes the chunked body `in` to on_write; t.chunks_ended once its last chunk came.
void take_chunks(Transfer& t, std::string_view in) noexcept {
  for (;;) {
    const std::optional<std::string_view> size_line = take_line(in);
    if (!size_line) return;
    std::size_t size = 0;
    std::size_t digits = 0;
    for (const char c : *size_line) {
      const char l = ascii_lower(c);
      const int v = c >= '0' && c <= '9' ? c - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
      if (v < 0) break;
      if (++digits > 8) return;  // larger than anything kept here
      size = size * 16 + static_cast<std::size_t>(v);
    }
    if (digits == 0) return;
    if (size == 0) {
      t.chunks_ended = true;  // trailers, if any, are not needed
      return;
    }
    if (in.size() < size + 2 || in.substr(size, 2) != "\r\n") return;
    char* data = const_cast<char*>(in.data());
    if (on_write(data, 1, size, &t) != size && !response_whole(t)) return;
    in.remove_prefix(size + 2);
  }
}

/// Reactor thread, in on_close_socket: curl closes `fd`, the socket the current hop of `t` was sent on. Reads an
/// answer it left there (see above).
void read_left_answer(Transfer& t, int fd) noexcept {
  if (t.status != 0 || t.head_done || !t.body || t.body->empty() || t.easy == nullptr) return;
  const std::string_view proxy = select_proxy(t.client->core().proxy, "http", t.origin.host);
  if (t.origin.scheme != "http" || proxy.starts_with("https:")) return;  // TLS records only curl could read
  std::string buf;
  try {
    buf.resize(kLeftAnswerMax);
  } catch (...) {
    return;
  }
  std::size_t n = 0;
  while (n < buf.size()) {
    const ssize_t got = recv(fd, buf.data() + n, buf.size() - n, MSG_DONTWAIT);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  std::string_view in(buf.data(), n);
  bool chunked = false;
  while (!t.head_done) {
    const std::optional<std::string_view> line = take_line(in);
    if (!line) return;
    const std::size_t colon = line->find(':');
    if (t.status != 0 && colon != std::string_view::npos &&
        ascii_iequal(trim(line->substr(0, colon)), "transfer-encoding")) {
      const std::string_view coding = trim(line->substr(colon + 1));
      chunked = coding.size() >= 7 && ascii_iequal(coding.substr(coding.size() - 7), "chunked");
    }
    on_header(const_cast<char*>(line->data()), 1, line->size(), &t);
    if (t.bad_head) return;
  }
  if (chunked) return take_chunks(t, in);
  if (t.content_length < 0 || t.discard) return;
  const std::size_t size = std::min(in.size(), static_cast<std::size_t>(t.content_length));
  if (size != 0) on_write(const_cast<char*>(in.data()), 1, size, &t);
}

// CURLOPT_CLOSESOCKETFUNCTION: curl keeps the pool given when the connection was made (its CLOSESOCKETDATA).
int on_close_socket(void* clientp, curl_socket_t fd) noexcept {
  auto& pool = *static_cast<ClientCore::Pool*>(clientp);
  const auto i = static_cast<std::size_t>(fd);
  if (i < pool.core.socket_hops.size() && pool.core.socket_hops[i] != nullptr) {
    read_left_answer(*pool.core.socket_hops[i], fd);
  }
  pool.core.note_socket(fd, false);
  rt::socket_closing(fd);
  const int rc = ::close(fd);
  --pool.sockets;
  pool.check_empty();
  return rc;
}

/// Reactor thread. Sets the options every transfer of `core` shares on `easy`, a new handle; they stay set
/// while the handle is reused. False when curl could not store one (out of memory): the handle is not to be used.
bool configure_shared(CURL* easy, const ClientCore& core) {
  bool stored = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kMaxAgeConnSecs);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, core.proxy_headers.get());
  if (!core.ca_file.empty()) {
    stored = stored && curl_easy_setopt(easy, CURLOPT_CAINFO, core.ca_file.c_str()) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, core.ca_file.c_str()) == CURLE_OK;
  }
  if (!core.ca_dir.empty()) {
    stored = stored && curl_easy_setopt(easy, CURLOPT_CAPATH, core.ca_dir.c_str()) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, core.ca_dir.c_str()) == CURLE_OK;
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_prereq);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket);
  return stored;
}

/// The request target when `url` has an empty query ("/x?"), which curl would leave out; empty (curl's own
/// target) otherwise. `absolute`: the request goes to a proxy as an absolute URL. A fragment is never sent.
std::string empty_query_target(std::string_view url, bool absolute) {
  url = url.substr(0, url.find('#'));
  if (url.empty() || url.back() != '?' || url.find('?') != url.size() - 1) return {};
  if (absolute) return without_userinfo(url);
  const std::size_t authority = url.find("://");
  const std::size_t path = authority == std::string_view::npos ? authority : url.find('/', authority + 3);
  return path == std::string_view::npos ? std::string() : std::string(url.substr(path));
}

/// Reactor thread. Sets the options of the current hop of `t` on `easy` (a handle of `core`); each of them is
/// set on every hop, so nothing of an earlier transfer on the handle carries over. False when curl could not store
/// one (out of memory): the handle would send with an earlier transfer's URL, proxy or method.
bool configure(CURL* easy, Transfer& t, const ClientCore& core, long timeout_ms) {
  bool stored = curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str()) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, t.pool);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, t.fresh ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, core.forbid_reuse ? 1L : 0L);  // a "close" answer sets it
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  const char* proxy = select_proxy(core.proxy, t.origin.scheme, t.origin.host);
  stored = stored && curl_easy_setopt(easy, CURLOPT_PROXY, proxy) == CURLE_OK;
  const std::string target = empty_query_target(t.url, *proxy != '\0' && t.origin.scheme == "http");
  stored = stored &&
           curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.empty() ? nullptr : target.c_str()) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER,
                   t.send_key ? core.headers_with_key.get() : core.headers_without_key.get());

  // POST always carries a body (Content-Length: 0 when empty), as do PUT and PATCH; GET and DELETE
  // carry one only when the request has one.
  const bool has_body = t.body.has_value();
  const bool with_body = has_body || t.method == Method::Post || t.method == Method::Put ||
                         t.method == Method::Patch;
  const char* custom = nullptr;
  if (t.method != Method::Get && t.method != Method::Post) {
    custom = method_name(t.method);
  } else if (t.method == Method::Get && has_body) {
    custom = "GET";
  }
  stored = stored && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, custom) == CURLE_OK;
  if (with_body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(has_body ? t.body->size() : 0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, has_body ? t.body->data() : "");
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  // An error answer that curl reads before it has noted an empty body as sent would close the connection.
  const bool empty = with_body && (!has_body || t.body->empty());
  curl_easy_setopt(easy, CURLOPT_KEEP_SENDING_ON_ERROR, empty ? 1L : 0L);
  return stored;
}

/// Reactor thread. Sends the current hop of `t` through curl, on a connection of the pool of its origin.
void start_curl_hop(Transfer& t, long left_ms) noexcept {
  ClientCore& core = t.client->core();
  ClientCore::Pool* pool = core.pool_for(t.origin);
  // Out of descriptors (or memory) for a new pool: the request cannot get a connection.
  if (pool == nullptr) return fail(t, HttpFailure::Kind::Connect, Stage::Send);
  CURL* easy = core.take_easy();
  const auto give_up = [&](CURL* e) {
    if (e != nullptr) core.give_back(e);
    t.pool = nullptr;
    pool->check_empty();
    fail(t, HttpFailure::Kind::Other, Stage::Send);
  };
  if (easy == nullptr) return give_up(nullptr);
  t.attempts = 0;
  t.retry_refused = false;
  t.local_port = 0;
  t.peer_port = 0;
  t.written_mark = 0;
  t.head_mark = 0;
  t.send_fd = -1;
  t.sent = false;
  t.pool = pool;
  try {
    if (!configure(easy, t, core, left_ms)) return give_up(easy);
  } catch (...) {
    return give_up(easy);
  }
  if (curl_multi_add_handle(rt::multi_handle(pool->multi), easy) != CURLM_OK) return give_up(easy);
  ++pool->transfers;
  t.easy = easy;
  t.multi = pool->multi;
}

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
  if (!h2_takes(t)) return start_curl_hop(t, static_cast<long>(left));
  h2_start(t);
}

void restart_hop(Transfer& t) noexcept {
  t.reset_hop();
  start_hop(t);
}

bool ClientCore::note_socket(int fd, bool open) noexcept {
  const auto i = static_cast<std::size_t>(fd);
  if (i < socket_ports.size() && socket_ports[i] != 0) {
    const auto it = port_sockets.find(std::exchange(socket_ports[i], 0));
    if (it != port_sockets.end() && it->second == fd) port_sockets.erase(it);
  }
  std::erase(unnamed_sockets, fd);
  if (i < socket_hops.size() && socket_hops[i] != nullptr) settle_sends(*socket_hops[i]);  // before it closes
  if (!open) {
    if (i < sockets.size()) sockets[i] = false;
    return true;
  }
  try {
    if (sockets.size() <= i) sockets.resize(i + 1);
    if (socket_ports.size() <= i) socket_ports.resize(i + 1);
    unnamed_sockets.push_back(fd);
  } catch (...) {
    return false;
  }
  sockets[i] = true;
  return true;
}

int ClientCore::socket_between(int local_port, int peer_port) noexcept {
  if (local_port <= 0 || peer_port <= 0) return -1;
  const auto want = static_cast<std::uint32_t>(local_port) << 16 | static_cast<std::uint32_t>(peer_port);
  // Each socket's ports are looked up once, at the first question after it connected.
  for (std::size_t k = 0; k < unnamed_sockets.size();) {
    const int s = unnamed_sockets[k];
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_len = sizeof local;
    socklen_t peer_len = sizeof peer;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
      ++k;  // not connected yet
      continue;
    }
    const std::uint32_t ports = static_cast<std::uint32_t>(port_of(local)) << 16 | port_of(peer);
    try {
      port_sockets.insert_or_assign(ports, s);  // the newer of two alike is the one asked about
    } catch (...) {
      return -1;
    }
    socket_ports[static_cast<std::size_t>(s)] = ports;
    unnamed_sockets[k] = unnamed_sockets.back();
    unnamed_sockets.pop_back();
  }
  const auto it = port_sockets.find(want);
  return it == port_sockets.end() ? -1 : it->second;
}

void ClientCore::watch_sends(Transfer& t) noexcept {
  settle_sends(t);
  const int fd = socket_between(t.local_port, t.peer_port);
  const std::optional<std::uint64_t> n = fd < 0 ? std::nullopt : bytes_sent(fd);
  const auto i = static_cast<std::size_t>(fd);
  try {
    if (n && socket_hops.size() <= i) socket_hops.resize(i + 1);
  } catch (...) {
    t.sent = true;
    return;
  }
  if (!n) {
    t.sent = true;  // anything the hop writes may reach the peer
    return;
  }
  socket_hops[i] = &t;
  t.send_fd = fd;
  t.sent_mark = *n;
}

void ClientCore::settle_sends(Transfer& t, bool count) noexcept {
  const int fd = std::exchange(t.send_fd, -1);
  if (fd < 0) return;
  socket_hops[static_cast<std::size_t>(fd)] = nullptr;
  if (!count) return;
  const std::optional<std::uint64_t> n = bytes_sent(fd);
  if (!n || *n != t.sent_mark) t.sent = true;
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

ClientCore::Pool* ClientCore::pool_for(const Origin& o) noexcept {
  leave_parent_pools();
  try {
    const auto it = pools.find(o);
    if (it != pools.end()) return it->second.get();
    auto p = std::make_unique<Pool>(*this, o);
    p->multi = rt::open_multi(p.get());
    if (p->multi == nullptr) return nullptr;
    CURLM* m = rt::multi_handle(p->multi);
    curl_multi_setopt(m, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, max_idle_per_host != 0 ? max_idle_per_host : kNoIdleLimit);
    Pool* pool = p.get();
    try {
      pools.emplace(o, std::move(p));
    } catch (...) {
      rt::close_multi(pool->multi);
      return nullptr;
    }
    return pool;
  } catch (...) {
    return nullptr;
  }
}

void ClientCore::Pool::check_empty() noexcept {
  if (transfers == 0 && sockets == 0 && multi != nullptr) rt::quiet_soon(multi);
}

void ClientCore::Pool::on_quiet(rt::Multi*) noexcept {
  if (transfers == 0 && sockets == 0) core.close_pool(*this);
}

void ClientCore::Pool::on_idle(rt::Multi*) noexcept {
  if (transfers != 0) return;
  core.close_pool(*this);  // closes its connections; the next transfer to the origin opens a new pool
}

void ClientCore::close_pool(Pool& p) noexcept {
  rt::note_freed(kPoolBytes + p.sockets * kConnBytes);
  rt::Multi* m = std::exchange(p.multi, nullptr);
  rt::close_multi(m);  // reports each connection it closes to `p`
  pools.erase(p.origin);
}

CURL* ClientCore::take_easy() noexcept {
  if (!free_easy.empty()) {
    CURL* e = free_easy.back();
    free_easy.pop_back();
    return e;
  }
  CURL* e = curl_easy_init();
  if (e != nullptr && !configure_shared(e, *this)) {
    curl_easy_cleanup(e);
    return nullptr;
  }
  return e;
}

void ClientCore::give_back(CURL* easy, bool clean) noexcept {
  // curl_easy_reset() does not tell when it failed to allocate, which leaves the handle without some of curl's
  // defaults (its receive buffer size among them): a handle to be reset is made anew instead.
  if (clean && free_easy.size() < kMaxFreeEasy) {
    try {
      free_easy.push_back(easy);
      return;
    } catch (...) {
    }
  }
  curl_easy_cleanup(easy);
}

bool ClientCore::leave_parent_pools() noexcept {
  const std::uint32_t now = rt::process_generation();
  if (generation == now) return false;
  generation = now;
  for (const auto& [o, p] : pools) rt::abandon_multi(p->multi);  // curl handles and all leaked: curl would write
  pools.clear();
  h2_abandon(*this);
  for (std::size_t fd = 0; fd < sockets.size(); ++fd) {
    if (sockets[fd]) ::close(static_cast<int>(fd));
  }
  sockets.clear();
  socket_ports.clear();
  port_sockets.clear();
  unnamed_sockets.clear();
  socket_hops.clear();  // the parent's transfers
  return true;
}

void ClientCore::shutdown(bool on_reactor) noexcept {
  leave_parent_pools();
  std::size_t freed = free_easy.size() * kEasyBytes;
  for (CURL* e : free_easy) curl_easy_cleanup(e);
  free_easy.clear();
  for (const auto& [o, p] : pools) {
    freed += kPoolBytes + p->sockets * kConnBytes;
    rt::close_multi(std::exchange(p->multi, nullptr));
  }
  pools.clear();
  h2_close(*this);
  if (tls != nullptr) SSL_CTX_free(tls);
  // Counted once the reactor has also freed what it keeps until the end of its loop pass.
  if (!on_reactor || !rt::post_reactor([freed] { rt::note_freed(freed); })) rt::note_freed(freed);
  delete this;
}

void ClientCore::on_done(CURL* easy, CURLcode result) noexcept {
  char* priv = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
  auto& t = *reinterpret_cast<Transfer*>(priv);
  settle_sends(t, result != CURLE_OK);  // its socket may still be open (kept for reuse)
  curl_off_t pretransfer = 0;
  long request_size = 0;  // includes a proxy CONNECT request
  long connect_code = 0;  // a proxy's answer to CONNECT, 0 without a tunnel
  long new_connections = 0;
  long head_bytes = 0;  // response head bytes received
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &new_connections);
  if (result != CURLE_OK) {  // what only a failure needs
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &head_bytes);
  }
  curl_multi_remove_handle(rt::multi_handle(t.multi), easy);
  // A handle curl sent a request again on is reset: curl counts its resends per handle, not per transfer.
  give_back(easy, result == CURLE_OK && new_connections == 0 && t.attempts <= 1);
  t.easy = nullptr;
  t.multi = nullptr;
  Pool* pool = std::exchange(t.pool, nullptr);
  --pool->transfers;
  pool->check_empty();
  if (t.finished.load(std::memory_order_relaxed)) {
    t.self.reset();
    return;
  }
  // No response arrived when its head was malformed, or ended before its blank line (curl then reports a transfer
  // that ended well when the connection closed cleanly). The server may have processed the request.
  if (t.bad_head || (result == CURLE_OK && !t.head_done)) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  // A body dropped unread (a redirect's, or a 2xx one nobody reads) that failed changes nothing: the redirect is
  // followed, the head is the answer. Nor does a failure once the answer is whole (sending the rest of the request
  // body failed, or the hop was ended after an answer that came early): the answer is the result, and curl has
  // closed the connection.
  if (result != CURLE_OK && !t.discard && !response_whole(t)) {
    // curl's retry of a request that may have been processed, refused before it connected.
    if (t.retry_refused) return fail(t, HttpFailure::Kind::Other, Stage::Send);
    const bool tunnel_refused = connect_code >= 300;
    // on_prereq has run once the connection (a proxy tunnel included) was ready for the request.
    const bool connected = !tunnel_refused && (pretransfer > 0 || t.attempts > 0);
    const HttpFailure::Kind kind = classify(result, connected);
    // Sent again on a new connection when the server cannot have processed it: no byte of it reached a
    // connection (curl failed to start it on one, or the connection failed before it was handed over: curl counted
    // nothing written and the kernel sent nothing on the socket since, see watch_sends). A request
    // the server may have processed fails: the connection ended or was reset under it, or sending on it failed
    // (its answer may then be unread in the socket). So does a resend curl was refused in on_prereq
    // (CURLE_ABORTED_BY_CALLBACK).
    const bool none_written = t.attempts == 0 || (request_size == t.written_mark && !t.sent);
    const bool unsent = head_bytes == t.head_mark && result != CURLE_ABORTED_BY_CALLBACK && none_written;
    if (unsent && kind == HttpFailure::Kind::Other && t.resends < kMaxResends) {
      ++t.resends;
      t.fresh = true;
      restart_hop(t);
      return;
    }
    return fail(t, kind, t.head_done ? Stage::Body : Stage::Send);
  }
  complete(t);
}

void complete(Transfer& t) noexcept {
  if (follow_redirect(t)) return;
  if (t.claim) t.claim->arrived_whole();
  finish(t, Response{t.status, std::move(t.response), std::move(t.claim)});
}

// ==== arriving bodies

std::size_t BodyStream::wait(std::size_t want, bool& complete) noexcept {
  std::size_t n = arrived_.load(std::memory_order_acquire);
  int st = state_.load(std::memory_order_acquire);
  if (n < want && st == kArriving) {
    std::unique_lock<std::mutex> lk(m_);
    want_.store(want, std::memory_order_seq_cst);
    for (;;) {
      n = arrived_.load(std::memory_order_seq_cst);
      st = state_.load(std::memory_order_seq_cst);
      if (n >= want || st != kArriving) break;
      cv_.wait(lk);
    }
    want_.store(0, std::memory_order_relaxed);
  }
  complete = st == kComplete;
  return n;
}

void BodyStream::arrived(std::size_t n) noexcept {
  arrived_.store(n, std::memory_order_seq_cst);
  const std::size_t w = want_.load(std::memory_order_seq_cst);
  if (w != 0 && n >= w) {
    std::lock_guard<std::mutex> g(m_);
    cv_.notify_one();
  }
}

void BodyStream::end(bool complete, std::string&& keep) noexcept {
  std::lock_guard<std::mutex> g(m_);
  keep_ = std::move(keep);
  state_.store(complete ? kComplete : kEnded, std::memory_order_seq_cst);
  cv_.notify_one();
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
  core->ca_file = env_or_empty("SSL_CERT_FILE");
  core->ca_dir = env_or_empty("SSL_CERT_DIR");
  core->api_key = std::string(trim(opts.api_key));  // HTTP/2 field values carry no outer white space

  core->key_fits = opts.api_key.size() <= kMaxHeaderValue;
  // "x-api-key;" sends the header with an empty value; "x-api-key:" with nothing after it would drop it.
  const bool blank_key = trim(opts.api_key).empty();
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
    if (t->easy != nullptr) detach(*t);
    finish(*t, unexpected(HttpFailure{HttpFailure::Kind::Other, "cancelled"}));
  });
}

}  // namespace trv::http
