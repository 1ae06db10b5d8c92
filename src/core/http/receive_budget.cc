// src/core/http/receive_budget.cc — the process-wide receive budget of large response bodies (both transports):
// what a body holds, pausing and letting through, and the bodies read while they arrive.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "h2.h"
#include "transfer.h"

namespace trv::http {
namespace {

constexpr std::size_t kMaxReserve = std::size_t{64} << 20;  // Content-Length trusted up to this for reserve
constexpr std::size_t kClaimBudget = 8 << 20;  // bytes held by large bodies past which those holding more wait

}  // namespace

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
// Storage for all of a body is set aside past the budget only by a body let through, and only while fewer than
// kOpenReserves bodies hold storage set aside past the budget that they have not filled yet; any other body let
// through takes one window at a time. So however turns fall, the bodies holding more than they received are few.
//
// rebalance() lets paused bodies go on, the smallest holders first, while the total and what they will next hold
// (their storage, or one window) stay below the budget; each may take one window past it (the bytes it has in hand
// at least) and set its storage aside. Past the budget with no body waiting to be decoded, bytes come back only
// when a body arriving completes or a loop takes a result, which a silent server or a loop that does not run may
// never do: paused bodies are let through one at a time, each a turn. A turn goes to a body that has bytes to
// give (its HTTP/2 peer sent more while it was paused, or its stream ended; its HTTP/1.1 socket has bytes or its
// end to read), the body of the SDK object whose last turn is oldest first, then the one with the least left to
// receive. A turn lasts while its body receives: it ends when the body pauses again, ends, or received nothing for
// kTurnIdleNs. A turn that has run kTurnShareNs gives way to another SDK object's body with bytes to give. When no
// paused body has bytes to give, a turn goes to one that has none; it gives way as soon as a body with bytes to give
// waits, unless it took more than it had in hand. A body whose turn ended keeps what it was let through for and takes
// it when its peer sends. Readiness is seen as it comes: an HTTP/2 paused body's peer sending more, and a paused
// HTTP/1.1 socket that had nothing to read becoming readable (watched one-shot through an epoll set of the budget's
// own), ask for a rebalance when the turn under way gives nothing. So a body whose server went silent holds a body
// with bytes for a few milliseconds at most, whatever its length.
//
// No deadlock: a body stays paused only while the total is past the budget and either a body waits to be decoded
// (workers decode it without any network), or a turn runs (it ends within kTurnIdleNs of its body's last byte,
// ending with a rebalance). Results waiting for their loop never stop a turn. When no paused body has bytes to
// give, a turn still goes to one, so every paused body is let through in turn (a body whose bytes could not be
// seen, say held inside TLS, included); one that does not complete ends at its own time-out, which pausing does not
// stop.

namespace {

/// A turn whose body received nothing for this long ends.
constexpr std::int64_t kTurnIdleNs = 5'000'000;
/// A turn that ran this long gives way to a body with bytes to give.
constexpr std::int64_t kTurnShareNs = 20'000'000;
/// Bodies that may hold storage set aside past the budget and not filled yet, at once.
constexpr std::size_t kOpenReserves = 2;

struct TurnTimer final : rt::Timer {
  void fire() noexcept override;
};

/// Paused HTTP/1.1 sockets that had nothing to read, watched one-shot in an epoll set of the budget's own, which
/// the reactor watches.
struct SocketWatch final : rt::IoHandler {
  int epfd = -1;
  void on_io(std::uint32_t events) noexcept override;
};

/// A paused body; `hop` tells a stale entry (the transfer moved on to another hop) from a live one. Weak: a body
/// that ends while paused is freed with its call, and with it, once it was the last, its client's connections.
struct PausedBody {
  std::weak_ptr<Transfer> t;
  unsigned hop = 0;
  std::size_t in_hand = 0;  // the bytes its transport held when it paused
};

/// A paused body still waiting, held for the length of a rebalance.
struct Waiting {
  std::shared_ptr<Transfer> t;
  PausedBody p;
  bool gives = false;  // it has bytes to give
};

/// A body holding storage set aside past the budget, until it fills it.
struct OpenReserve {
  std::weak_ptr<Transfer> t;
  unsigned hop = 0;
};

/// Reactor thread only.
struct ClaimGate {
  std::size_t held = 0;       // bytes of large bodies that arrived and whose results are not handed over yet
  std::size_t to_decode = 0;  // large bodies arrived whole and not yet decoded
  std::vector<PausedBody> paused;
  std::vector<OpenReserve> open;   // at most kOpenReserves
  std::weak_ptr<Transfer> turn;    // the body last let through past the budget
  std::int64_t turn_mark = 0;      // its body bytes once it has taken what it had in hand
  std::int64_t turn_seen = 0;      // its body bytes when the timer last looked
  std::int64_t turn_began = 0;     // when its turn began
  std::uint64_t turns = 0;         // turns given so far; an SDK object's last one orders the next
  bool turn_gives = false;         // its body had bytes to give as it began
  bool turn_over = false;          // it stopped receiving: the next may go too
  bool posted = false;             // a rebalance is queued on the reactor
  TurnTimer timer;
  SocketWatch sockets;
};
static_assert(std::is_nothrow_default_constructible_v<ClaimGate>);

/// The gate of this process: a forked child starts with nothing held and no paused body. Made in static storage, so
/// that no allocation can fail under the noexcept paths that reach it; a parent's gate is overwritten unfreed (what
/// it holds belongs to the parent's threads and reactor).
ClaimGate& gate() noexcept {
  alignas(ClaimGate) static unsigned char storage[sizeof(ClaimGate)];
  static ClaimGate* g = nullptr;
  static std::uint32_t generation = 0;
  if (g == nullptr || generation != rt::process_generation()) {
    g = ::new (storage) ClaimGate();
    generation = rt::process_generation();
  }
  return *g;
}

/// Whether `t` still waits as the paused entry `p`: it runs the same hop, paused, on a connection.
bool still_paused(const Transfer& t, const PausedBody& p) noexcept {
  const bool attached = t.easy != nullptr || t.h2 != nullptr || t.held_whole;
  return t.claim_waits && t.hop == p.hop && t.claim && attached && !t.finished.load(std::memory_order_relaxed);
}

/// The socket an HTTP/1.1 body of `t` arrives on; -1 when not known.
int socket_of(const Transfer& t) noexcept {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(t.easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) return -1;
  return static_cast<int>(fd);
}

/// Whether the paused body `w` has bytes to give beyond those it held when it paused: its stream ended, its HTTP/2
/// peer sent more, or its HTTP/1.1 socket has bytes or its end to read (also when that cannot be told).
bool has_bytes_to_give(const Waiting& w) noexcept {
  const Transfer& t = *w.t;
  if (t.held_whole) return true;
  if (t.easy == nullptr) return t.held.size() > w.p.in_hand;
  pollfd p{};
  p.fd = socket_of(t);
  p.events = POLLIN;
  return p.fd < 0 || ::poll(&p, 1, 0) != 0;
}

/// Reactor thread. Asks for a rebalance once `fd`, the socket of a paused HTTP/1.1 body, can be read.
void watch_socket(int fd) noexcept {
  SocketWatch& s = gate().sockets;
  if (s.epfd < 0) {
    const int epfd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) return;
    if (rt::watch_io(epfd, EPOLLIN, &s) == nullptr) {
      ::close(epfd);
      return;
    }
    s.epfd = epfd;
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.fd = fd;
  // A socket stays in the set, disarmed, until it closes.
  if (::epoll_ctl(s.epfd, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT) {
    ::epoll_ctl(s.epfd, EPOLL_CTL_ADD, fd, &ev);
  }
}

/// Whether `t` still has storage set aside past the budget that it has not filled.
bool still_open(const Transfer& t, unsigned hop) noexcept {
  return t.hop == hop && t.claim && !t.finished.load(std::memory_order_relaxed) && t.body_bytes >= 0 &&
         static_cast<std::size_t>(t.body_bytes) < t.claim->bytes();
}

/// Whether `t`, which holds `holding`, may set aside storage for all of its body, `whole` bytes: within the budget,
/// past it when not let through (it waits for that), or let through while fewer than kOpenReserves bodies hold
/// storage set aside past the budget and not filled. `past`: past the budget.
bool may_set_aside(const Transfer& t, std::size_t holding, std::size_t whole, bool& past) noexcept {
  ClaimGate& g = gate();
  past = whole > holding && g.held + (whole - holding) > kClaimBudget;
  if (!past || t.grant == 0) return true;
  std::erase_if(g.open, [](const OpenReserve& o) {
    const std::shared_ptr<Transfer> x = o.t.lock();
    return !x || !still_open(*x, o.hop);
  });
  return g.open.size() < kOpenReserves;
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

/// The body let through past the budget while it still has its turn; null when none has.
std::shared_ptr<Transfer> turn_body(const ClaimGate& g) noexcept {
  if (g.turn_over) return nullptr;
  std::shared_ptr<Transfer> t = g.turn.lock();
  if (!t || t->finished.load(std::memory_order_relaxed) || t->claim_waits || !t->claim) return nullptr;
  return t;
}

/// Whether `a` goes before `b` for a turn (see above).
bool turn_first(const Waiting& a, const Waiting& b) noexcept {
  if (a.gives != b.gives) return a.gives;
  const std::uint64_t a_last = a.t->client->core().budget_turn;
  const std::uint64_t b_last = b.t->client->core().budget_turn;
  if (a_last != b_last) return a_last < b_last;
  return left_to_receive(*a.t) < left_to_receive(*b.t);
}

/// Whether the turn of `current` gives way to `next`, a body with bytes to give: it was given to a body with none
/// and took nothing past what it had in hand, or it had its share and `next` is another SDK object's.
bool gives_way(const ClaimGate& g, const Transfer& current, const Transfer& next) noexcept {
  if (!g.turn_gives) return current.body_bytes <= g.turn_mark;
  return next.client != current.client && rt::now_ns() - g.turn_began >= kTurnShareNs;
}

/// Gives the paused body `t` a turn, which `in_hand` bytes of its transport begin; `gives`: it has bytes to give.
void give_turn(ClaimGate& g, const std::shared_ptr<Transfer>& t, std::size_t in_hand, bool gives) noexcept {
  g.turn = t;
  g.turn_over = false;
  g.turn_gives = gives;
  g.turn_began = rt::now_ns();
  t->client->core().budget_turn = ++g.turns;
  rt::arm_timer(&g.timer, g.turn_began + kTurnIdleNs);  // when it cannot be armed the turn ends with its window
  const std::int64_t before = t->body_bytes;
  let_through(*t);
  // What it had in hand is taken by now, or comes next.
  g.turn_mark = t->body_bytes > before ? t->body_bytes : before + static_cast<std::int64_t>(in_hand);
  g.turn_seen = t->body_bytes;
}

/// Reactor thread. Lets paused bodies go on as the budget allows (see above).
void rebalance() noexcept {
  ClaimGate& g = gate();
  g.posted = false;
  // Taken out of the gate: a body let through may pause again at once.
  std::vector<Waiting> queue;
  try {
    queue.reserve(g.paused.size());
    for (const PausedBody& p : g.paused) {
      std::shared_ptr<Transfer> t = p.t.lock();
      if (t && still_paused(*t, p)) queue.push_back(Waiting{std::move(t), p});
    }
  } catch (...) {
    for (const PausedBody& p : g.paused) {  // out of memory to sort them: they go on
      std::shared_ptr<Transfer> t = p.t.lock();
      if (t && still_paused(*t, p)) let_through(*t);
    }
    g.paused.clear();
    return;
  }
  g.paused.clear();
  std::stable_sort(queue.begin(), queue.end(), [](const Waiting& a, const Waiting& b) {
    return a.t->claim->bytes() < b.t->claim->bytes();
  });
  // Each body let through counts for what it will next hold: the storage for the rest of it, or one window.
  std::size_t next = 0;
  for (std::size_t committed = g.held; next < queue.size() && committed < kClaimBudget; ++next) {
    if (!still_paused(*queue[next].t, queue[next].p)) continue;
    committed += next_holding(*queue[next].t);
    let_through(*queue[next].t);
  }
  // One let through that paused again at once is queued in the gate already.
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(next));
  if (!queue.empty() && g.held >= kClaimBudget && g.to_decode == 0) {
    std::size_t first = 0;
    for (std::size_t i = 0; i < queue.size(); ++i) {
      queue[i].gives = has_bytes_to_give(queue[i]);
      if (i != 0 && turn_first(queue[i], queue[first])) first = i;
    }
    const std::shared_ptr<Transfer> current = turn_body(g);
    if (!current || (queue[first].gives && gives_way(g, *current, *queue[first].t))) {
      const Waiting w = std::move(queue[first]);
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(first));
      give_turn(g, w.t, w.p.in_hand, w.gives);
    }
    for (const Waiting& w : queue) {
      if (!w.gives && w.t->easy != nullptr && still_paused(*w.t, w.p)) {
        const int fd = socket_of(*w.t);
        if (fd >= 0) watch_socket(fd);
      }
    }
  }
  try {
    for (const Waiting& w : queue) g.paused.push_back(w.p);
  } catch (...) {
    for (const Waiting& w : queue) {  // out of memory to keep them queued: they go on
      if (still_paused(*w.t, w.p)) let_through(*w.t);
    }
  }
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

void TurnTimer::fire() noexcept {
  ClaimGate& g = gate();
  if (&g.timer != this) return;  // a parent process's gate
  const std::shared_ptr<Transfer> t = turn_body(g);
  if (t && t->body_bytes != g.turn_seen) {  // still receiving
    g.turn_seen = t->body_bytes;
    const std::int64_t now = rt::now_ns();
    rt::arm_timer(&g.timer, now + kTurnIdleNs);
    if (!g.paused.empty() && now - g.turn_began >= kTurnShareNs) post_rebalance();
    return;
  }
  g.turn_over = true;
  rebalance();
}

/// Reactor thread. A paused body has bytes to give: a turn under way that gives nothing gives way to it.
void body_ready(const Transfer* t) noexcept {
  ClaimGate& g = gate();
  if (g.posted || g.paused.empty()) return;
  const std::shared_ptr<Transfer> current = turn_body(g);
  if (current && current.get() != t && !g.turn_gives && current->body_bytes <= g.turn_mark) post_rebalance();
}

void SocketWatch::on_io(std::uint32_t) noexcept {
  epoll_event ready[64];
  while (::epoll_wait(epfd, ready, 64, 0) == 64) {
  }
  body_ready(nullptr);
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
    g.paused.push_back(PausedBody{t.self, t.hop, t.held.size() + n});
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

void paused_body_grew(const Transfer& t) noexcept { body_ready(&t); }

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
  bool reserve_whole =
      whole != 0 && (size == 0 ? whole <= window || n > window || gate().held + whole <= kClaimBudget
                               : whole > window && t.response.capacity() < whole && size + n > window);
  bool past = false;  // the storage set aside goes past the budget
  if (reserve_whole && t.claim && whole > window && !may_set_aside(t, t.claim->bytes(), whole, past)) {
    reserve_whole = false;
  }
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
  t.body_bytes += static_cast<std::int64_t>(n);
  if (t.claim) {
    t.claim->add(need);
    if (reserve_whole && past) {
      try {
        gate().open.push_back(OpenReserve{t.self, t.hop});
      } catch (...) {
        // out of memory to count it: one more body holds storage past the budget
      }
    }
  }
  return Take::Taken;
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

}  // namespace trv::http
